/*
 * Shows the system's file-open dialog and folder browser and copies the chosen path into the
 * caller's buffer. OpenDialog builds a NUL-separated filter list, a title and a proposed file
 * name, then passes them in an OPENFILENAMEA record. The proposed name is the remembered last file
 * when the initial folder equals the stored data folder; otherwise, on newer systems, it is the
 * folder followed by "\Select a File". SelectFolderDialog starts the browser on the initial folder
 * through a callback, turns the returned item list into a path and frees the list through the
 * shell's allocator. Both return the path length, kPickerCancelled or kPickerNoFit.
 */
#include "pickers.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <initializer_list>

#include "common/syncconflict.h"
#include "support/start/datafile.h"
#include "support/settingswriter.h"
#include "support/systemlibs.h"
#include "support/utilities.h"

namespace {

// Pairs of display text and wildcard, each item closed by "|"; OpenDialog turns every "|" into a
// NUL to build the list the system dialog reads.
const char kDefaultFilter[] = "Quillmark Files (*.qm)|*.qm|Old Quillmark Files (*.mdb)|*.mdb|";
// Appended to the initial folder as the proposed name; its leading backslash joins it to the
// folder, so "C:\Data" gives "C:\Data\Select a File".
const char kSelectAFile[] = "\\Select a File";

// The structure as Windows 2000 defined it, which every later Windows takes.
const DWORD kOpenFileNameSize = 76;

// Writes only the terminating NUL, which leaves a valid empty string; a null buffer or a negative
// size is left alone.
void EmptyBuffer(char* buffer, int size)
{
    if (buffer != nullptr && size >= 0)
        buffer[0] = 0;
}

// Windows 7 and later get a proposed name behind the initial folder.
bool ProposesFileName()
{
    // Compares the version text exactly against each listed older version; any text not in the
    // list counts as new enough for a proposed name.
    char version[MAX_PATH] = "";
    GetWindowsVersion(version);
    for (const char* old : {"5.0", "5.1", "5.2", "6.0"}) {
        if (std::strcmp(version, old) == 0)
            return false;
    }
    return true;
}

// Browser callback: once the dialog is initialized it selects the folder whose path arrives in
// data. wParam TRUE tells the browser that data is a path string, not an item list. A null initial
// folder leaves the browser's own selection.
int CALLBACK SelectInitialFolder(HWND dialog, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED && data != 0)
        SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

}  // namespace

extern "C" int WINAPI OpenDialog(HWND owner, const char* initialFolder, const char* filter,
                                 const char* title, char* buffer, int size)
{
    char folder[MAX_PATH] = "";
    // Without an initial folder, the dialog starts in the folder ResolveDataPath writes.
    if (initialFolder != nullptr)
        lstrcpynA(folder, initialFolder, sizeof folder);
    else
        ResolveDataPath(folder);

    // At most 259 characters, zero-filled with a byte to spare: the list
    // ends in two NULs even when the text was cut or lacks its closing "|".
    char filterList[MAX_PATH + 1] = {};
    // Copies at most MAX_PATH - 1 characters, and the zero fill after them supplies the final
    // terminators. For example, "Text (*.txt)|*.txt|" becomes "Text (*.txt)" and "*.txt" followed
    // by two NULs.
    lstrcpynA(filterList, filter != nullptr ? filter : kDefaultFilter, MAX_PATH);
    for (char& c : filterList) {
        if (c == '|')
            c = 0;
    }

    char titleText[256] = "";
    if (title != nullptr)
        lstrcpynA(titleText, title, sizeof titleText);

    char fileName[MAX_PATH] = "";
    char dataFolder[MAX_PATH] = "";
    ReadSetting(kSettingDatafilePath, dataFolder, sizeof dataFolder, "");
    // Case-sensitive comparison: an initial folder that differs from the stored data folder only
    // in letter case gets no remembered file.
    if (std::strcmp(dataFolder, folder) == 0)
        ReadSetting(kSettingLastQuillmarkOpenedInDataFolder, fileName, sizeof fileName, "");
    // The length check keeps the folder, the suffix and its NUL inside fileName's 260 bytes, so a
    // longer folder gets no proposal. The second memcpy copies sizeof kSelectAFile bytes, which
    // includes the NUL.
    if (fileName[0] == 0 && ProposesFileName() &&
        std::strlen(folder) + std::strlen(kSelectAFile) < sizeof fileName) {
        size_t folderLength = std::strlen(folder);
        std::memcpy(fileName, folder, folderLength);
        std::memcpy(fileName + folderLength, kSelectAFile, sizeof kSelectAFile);
    }

    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = kOpenFileNameSize;
    dialog.hwndOwner = owner;
    // Takes the owner window's module instance; without an owner, the field stays null.
    dialog.hInstance = owner != nullptr
                           ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE))
                           : nullptr;
    dialog.lpstrFilter = filterList;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = fileName;
    dialog.nMaxFile = sizeof fileName;
    dialog.lpstrInitialDir = folder;
    dialog.lpstrTitle = title != nullptr ? titleText : nullptr;
    dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    // Returns FALSE both when the person cancels and when the dialog fails. Either way the result
    // is kPickerCancelled with an emptied buffer.
    if (!systemlibs::GetOpenFileNameA(&dialog)) {
        EmptyBuffer(buffer, size);
        return kPickerCancelled;
    }

    int length = lstrlenA(fileName);
    // size counts characters without the NUL, so a length equal to size still fits. A longer path
    // leaves the caller's buffer untouched.
    if (buffer == nullptr || length > size)
        return kPickerNoFit;
    std::memcpy(buffer, fileName, length + 1);
    // When CheckSyncConflict returns false, the buffer is emptied but the length is still
    // returned.
    if (!CheckSyncConflict(fileName))
        buffer[0] = 0;
    return length;
}

extern "C" int WINAPI SelectFolderDialog(HWND owner, const char* title,
                                         const char* initialFolder, char* buffer, int size)
{
    BROWSEINFOA browse;
    std::memset(&browse, 0, sizeof browse);
    browse.hwndOwner = owner;
    browse.pidlRoot = nullptr;  // the desktop
    browse.pszDisplayName = nullptr;
    browse.lpszTitle = title;
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    browse.lpfn = SelectInitialFolder;
    browse.lParam = reinterpret_cast<LPARAM>(initialFolder);
    // Blocks until the browser closes; null means the person cancelled.
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    if (item == nullptr) {
        EmptyBuffer(buffer, size);
        return kPickerCancelled;
    }

    int result;
    char path[MAX_PATH] = "";
    if (!SHGetPathFromIDListA(item, path)) {
        MessageBoxA(owner, "This is not a valid path", "Quillmark Rivavuze",
                    MB_OK | MB_ICONWARNING);
        result = kPickerNoFit;
    } else {
        int length = lstrlenA(path);
        if (buffer == nullptr || length > size) {
            result = kPickerNoFit;
        } else {
            std::memcpy(buffer, path, length + 1);
            result = length;
        }
    }

    // The item list is freed through the shell allocator on every path after a selection,
    // including the invalid-path and no-fit ones.
    IMalloc* shellMalloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellMalloc))) {
        shellMalloc->Free(item);
        shellMalloc->Release();
    }

    // Only kPickerNoFit or an empty path reaches here with result <= 0. Unlike in OpenDialog, a
    // path that does not fit empties the buffer.
    if (result <= 0)
        EmptyBuffer(buffer, size);
    return result;
}
