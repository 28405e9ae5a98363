/*
 * Builds the texts the sync-conflict check uses: the lock file name beside a data file and the
 * wording of the prompt.
 */
#include "syncconflicttext.h"

#include "asciitext.h"

bool HasDataFileExtension(const std::string& path)
{
    if (path.size() < 3)
        return false;
    // Only the last three bytes are looked at: "Books.QM" and "books.qm" both qualify, "x.qmx"
    // does not.
    const char* end = path.c_str() + path.size() - 3;
    return end[0] == '.' && FoldAsciiLetter(end[1]) == 'q' && FoldAsciiLetter(end[2]) == 'm';
}

std::string LockFilePath(const std::string& path, bool accdbLockFiles)
{
    // The last three characters go whether or not they are ".qm": "D:\Dropbox\Books.qm" gives
    // "D:\Dropbox\Books.LDB". A path shorter than three characters gives the extension alone.
    std::string stem = path.size() >= 3 ? path.substr(0, path.size() - 3) : std::string();
    return stem + (accdbLockFiles ? ".LACCDB" : ".LDB");
}

std::string DataFileDisplayName(const std::string& path)
{
    std::string shown = path;
    // "D:\Dropbox\books.qm" is shown as "books.QM".
    if (HasDataFileExtension(shown))
        shown.replace(shown.size() - 3, 3, ".QM");
    size_t slash = shown.rfind('\\');
    return slash == std::string::npos ? shown : shown.substr(slash + 1);
}

std::string SyncConflictMessage(const std::string& path)
{
    std::string message = "It looks as though someone already has ";
    message += DataFileDisplayName(path);
    message += " open through ";
    // Only the Dropbox marker names DropBox; both Google markers, and any other path, name Google
    // Drive.
    message += ContainsIgnoringAsciiCase(path.c_str(), "\\Dropbox\\") ? "DropBox" : "Google Drive";
    // Each \r\n pair ends a line, so two of them leave a blank line between paragraphs of the
    // message box.
    message += ".\r\n\r\n";
    message += "If you open it you may end up with a conflicted copy.  The safest is to prevent a "
               "conflicted copy by ";
    message += "asking other people to exit the quillmark and then wait a few minutes for the Sync "
               "to complete.\r\n\r\n";
    message += "If you are reasonably sure that no-one else is editing the Quillmark (eg. you are at "
               "home in the evening ";
    message += "and you are sure that no-one is at work) then it is still OK to continue.\r\n\r\n";
    message += "Are you sure that you wish to continue?";
    return message;
}
