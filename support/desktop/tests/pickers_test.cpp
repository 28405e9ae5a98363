// The pickers as the front end calls them: through the built library, with a
// robot in the place of the person at the dialog.
#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "importhook.h"
#include "pickerrobot.h"
#include "process.h"
#include "testregistry.h"

namespace {

// These must match the exported signatures exactly, WINAPI included, because the functions are
// called only through GetProcAddress pointers.
typedef int(WINAPI* OpenDialogFn)(HWND, const char*, const char*, const char*, char*, int);
typedef int(WINAPI* SelectFolderDialogFn)(HWND, const char*, const char*, char*, int);

// The cases write their settings under this key, and ClearSettings removes them again.
const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";
const char kRunTimeKey[] =
    "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Run-Time Options";

// Lower-cases in place so that comparisons ignore letter case, as Windows paths do.
std::string Lower(std::string text)
{
    CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// Drops trailing backslashes but never shortens below three characters, so a drive root like "C:\"
// stays whole.
std::string WithoutTrailingBackslash(std::string path)
{
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    return path;
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loads the built library from its path and resolves both exports by name; the test stops
        // early if either is missing.
        module_ = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
        ASSERT_NE(module_, nullptr);
        openDialog_ = reinterpret_cast<OpenDialogFn>(GetProcAddress(module_, "OpenDialog"));
        selectFolder_ =
            reinterpret_cast<SelectFolderDialogFn>(GetProcAddress(module_, "SelectFolderDialog"));
        ASSERT_NE(openDialog_, nullptr);
        ASSERT_NE(selectFolder_, nullptr);

        // Each test gets a fresh temp tree whose Data folder holds two files the dialogs can list
        // and open.
        root_ = MakeTempFolder("qmpick");
        data_ = root_ + "\\Data";
        CreateDirectoryA(data_.c_str(), nullptr);
        books_ = data_ + "\\Books.qm";
        other_ = data_ + "\\Other.qm";
        ASSERT_TRUE(WriteWholeFile(books_, "data"));
        ASSERT_TRUE(WriteWholeFile(other_, "data"));
        // Settings are cleared before and after each test, so values from another case or an
        // earlier run cannot steer the proposals.
        ClearSettings();
        // The front end's window owns the dialogs.
        owner_ = CreateWindowExA(0, "STATIC", "Quillmark Rivavuze", WS_OVERLAPPEDWINDOW, 0, 0,
                                 300, 200, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(owner_);
        ClearSettings();
        RemoveFolderTree(root_);
        FreeLibrary(module_);
    }
    void ClearSettings()
    {
        DeleteRegValue(HKEY_CURRENT_USER, kSettingsKey, "DatafilePath");
        DeleteRegValue(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir");
    }

    HMODULE module_ = nullptr;
    OpenDialogFn openDialog_ = nullptr;
    SelectFolderDialogFn selectFolder_ = nullptr;
    HWND owner_ = nullptr;
    std::string root_, data_, books_, other_;
};

TEST_F(PickerTest, OpenDialogProposesTheLastDataFileOrSelectAFile)
{
    // Each case sets up to two settings and calls OpenDialog while the robot types typeName, or
    // keeps the proposal when it is empty. It then checks what the dialog proposed and which path
    // came back.
    struct Case {
        const char* what;
        const char* initialFolder;  // below root_, or null
        const char* datafilePath;   // below root_, or null
        const char* lastOpened;     // below root_, or null
        const char* title;
        const char* proposedName;
        const char* typeName;
        const char* chosen;  // below root_
    } cases[] = {
        {"data folder with the last file in it", nullptr, "\\Data", "\\Data\\Books.qm", nullptr,
         "Books.qm", "", "\\Data\\Books.qm"},
        {"data folder, no last file", nullptr, "\\Data", nullptr, nullptr, "Select a File",
         "Other.qm", "\\Data\\Other.qm"},
        {"data folder missing, the last file's folder instead", nullptr, "\\Missing",
         "\\Data\\Books.qm", "Open a Quillmark File", "Select a File", "Other.qm",
         "\\Data\\Other.qm"},
        {"initial folder differing in letter case only", "\\DATA", "\\Data", "\\Data\\Books.qm",
         nullptr, "Select a File", "Books.qm", "\\DATA\\Books.qm"},
        {"initial folder equal to the data folder", "\\Data", "\\Data", "\\Data\\Other.qm",
         nullptr, "Other.qm", "Books.qm", "\\Data\\Books.qm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no settings, so only its own values apply.
        ClearSettings();
        if (c.datafilePath)
            WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "DatafilePath", root_ + c.datafilePath);
        if (c.lastOpened)
            WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder",
                         root_ + c.lastOpened);
        std::string initial = c.initialFolder ? root_ + c.initialFolder : std::string();

        PickerAction action;
        action.typeName = c.typeName;
        // The robot is made before the call, which does not return until the dialog closes.
        PickerRobot robot(action);
        char buffer[MAX_PATH] = "old text";
        // size is MAX_PATH - 1 because it counts characters without the terminating NUL.
        int result = openDialog_(owner_, c.initialFolder ? initial.c_str() : nullptr, nullptr,
                                 c.title, buffer, MAX_PATH - 1);
        ASSERT_TRUE(robot.Wait());

        const SeenPicker& seen = robot.Seen();
        EXPECT_EQ(seen.owner, owner_);
        // In the letter-case case, strcmp finds the stored data folder and the initial folder
        // different, so the dialog shows "Select a File" rather than Books.qm.
        EXPECT_EQ(seen.fileName, c.proposedName);
        // Every case shows the Data folder, so the shown folder is compared with data_ after
        // trimming and lower-casing.
        EXPECT_EQ(Lower(WithoutTrailingBackslash(seen.folder)), Lower(data_));
        // Without a title the system's own stands.
        if (c.title)
            EXPECT_EQ(seen.caption, c.title);
        else
            EXPECT_NE(seen.caption, "");
        std::string chosen = root_ + c.chosen;
        EXPECT_EQ(Lower(buffer), Lower(chosen));
        // The result is the length of the chosen path, which fits in MAX_PATH - 1.
        EXPECT_EQ(result, static_cast<int>(chosen.size()));
    }
}

TEST_F(PickerTest, OpenDialogAsksBeforeAFileOpenElsewhereThroughASyncedFolder)
{
    std::string dropbox = root_ + "\\Dropbox";
    CreateDirectoryA(dropbox.c_str(), nullptr);
    std::string file = dropbox + "\\Books.qm";
    ASSERT_TRUE(WriteWholeFile(file, "data"));
    // A lock file nobody here holds: someone else has the file open.
    ASSERT_TRUE(WriteWholeFile(dropbox + "\\Books.LDB", ""));

    // With the IDNO answer, the buffer is emptied yet the path length is still returned; with
    // IDYES, the path is kept.
    struct Case {
        int answer;
        std::string buffer;
    } cases[] = {{IDNO, ""}, {IDYES, file}};
    for (const Case& c : cases) {
        PickerAction action;
        action.typeName = "Books.qm";
        action.thenAnswerBox = c.answer;
        PickerRobot robot(action);
        char buffer[MAX_PATH] = "old text";
        int result = openDialog_(owner_, dropbox.c_str(), nullptr, nullptr, buffer, MAX_PATH - 1);
        ASSERT_TRUE(robot.Wait());
        // The same box appears in both cases; only the answer changes what comes back.
        EXPECT_EQ(robot.Seen().boxCaption, "Possible Sharing Conflict");
        EXPECT_EQ(Lower(buffer), Lower(c.buffer));
        EXPECT_EQ(result, static_cast<int>(file.size()));
    }
}

TEST_F(PickerTest, OpenDialogBufferTooSmallIsLeftAloneAndCancelEmptiesIt)
{
    // Sizes around the exact length of books_: one short, exactly enough (the NUL is not counted),
    // and a cancel.
    int length = static_cast<int>(books_.size());
    struct Case {
        bool cancel;
        int size;
        int result;
        std::string buffer;
    } cases[] = {
        {false, length - 1, -100, "old text"},
        {false, length, length, books_},
        {true, MAX_PATH - 1, -1, ""},
    };
    for (const Case& c : cases) {
        PickerAction action;
        action.cancel = c.cancel;
        action.typeName = "Books.qm";
        PickerRobot robot(action);
        char buffer[MAX_PATH] = "old text";
        // A path one character too long returns -100 and leaves "old text" in place; cancelling
        // returns -1 and empties the buffer.
        EXPECT_EQ(openDialog_(owner_, data_.c_str(), nullptr, nullptr, buffer, c.size), c.result);
        ASSERT_TRUE(robot.Wait());
        EXPECT_EQ(Lower(buffer), Lower(c.buffer));
    }
}

// What the library hands the system dialog, seen through its import table.
struct OpenCall {
    int calls = 0;
    // A shallow copy whose pointers refer to OpenDialog's stack and go stale once it returns,
    // which is why the strings are copied out separately.
    OPENFILENAMEA record = {};
    std::string fileName, initialDir, title;
    std::string filter;  // through its double NUL, NULs shown as '|'
} g_open;

// Stands in for GetOpenFileNameA: records what OpenDialog passed and returns FALSE, so no dialog
// shows and OpenDialog takes its cancel path.
BOOL WINAPI RecordingGetOpenFileName(OPENFILENAMEA* record)
{
    ++g_open.calls;
    g_open.record = *record;
    g_open.fileName = record->lpstrFile;
    // "(none)" marks a null pointer, so it cannot be mistaken for an empty string.
    g_open.initialDir = record->lpstrInitialDir ? record->lpstrInitialDir : "(none)";
    g_open.title = record->lpstrTitle ? record->lpstrTitle : "(none)";
    g_open.filter.clear();
    // Walks until two NULs in a row; each inner NUL becomes "|", and the final pair is added as
    // "||". For example, "A\0*.a\0\0" gives "A|*.a||".
    for (const char* p = record->lpstrFilter; p[0] != 0 || p[1] != 0; ++p)
        g_open.filter += p[0] ? p[0] : '|';
    g_open.filter += "||";
    return FALSE;
}

// Stands in for GetVersionExA, filling only the version and platform fields; the last case expects
// no proposal under it.
BOOL WINAPI WindowsXpVersion(OSVERSIONINFOA* info)
{
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

TEST_F(PickerTest, OpenDialogStructureFilterTitleAndProposal)
{
    // 300 characters, longer than both the 261-byte filter list and the 256-byte title buffer.
    std::string longText(300, 'x');
    struct Case {
        const char* filter;
        const char* title;
        bool windowsXp;
        std::string expectFilter, expectTitle, expectFileName;
    } cases[] = {
        {nullptr, nullptr, false,
         "Quillmark Files (*.qm)|*.qm|Old Quillmark Files (*.mdb)|*.mdb||", "(none)",
         data_ + "\\Select a File"},
        {"Text (*.txt)|*.txt|", "Import", false, "Text (*.txt)|*.txt||", "Import",
         data_ + "\\Select a File"},
        // Overlong texts are cut to their buffers; the filter still ends in two NULs.
        {longText.c_str(), longText.c_str(), false, std::string(259, 'x') + "||",
         std::string(255, 'x'), data_ + "\\Select a File"},
        {nullptr, nullptr, true,
         "Quillmark Files (*.qm)|*.qm|Old Quillmark Files (*.mdb)|*.mdb||", "(none)", ""},
    };
    for (const Case& c : cases) {
        // g_open is global, so it is reset for every case.
        g_open = OpenCall();
        ImportHook open("comdlg32.dll", "GetOpenFileNameA",
                        reinterpret_cast<void*>(RecordingGetOpenFileName), module_);
        ASSERT_TRUE(open.Installed());
        std::unique_ptr<ImportHook> version;
        if (c.windowsXp)
            version.reset(new ImportHook("kernel32.dll", "GetVersionExA",
                                         reinterpret_cast<void*>(WindowsXpVersion), module_));
        char buffer[MAX_PATH] = "old text";
        EXPECT_EQ(openDialog_(owner_, data_.c_str(), c.filter, c.title, buffer, MAX_PATH - 1), -1);
        EXPECT_STREQ(buffer, "");
        ASSERT_EQ(g_open.calls, 1);
        const OPENFILENAMEA& r = g_open.record;
        // 76 is kOpenFileNameSize, 0x1004 is OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, and 260 is
        // sizeof fileName in OpenDialog.
        EXPECT_EQ(r.lStructSize, 76u);
        EXPECT_EQ(r.Flags, 0x1004u);
        EXPECT_EQ(r.hwndOwner, owner_);
        EXPECT_EQ(r.nFilterIndex, 1u);
        EXPECT_EQ(r.nMaxFile, 260u);
        EXPECT_EQ(r.lpstrCustomFilter, nullptr);
        EXPECT_EQ(r.lpstrFileTitle, nullptr);
        EXPECT_EQ(r.lpstrDefExt, nullptr);
        EXPECT_EQ(r.lpfnHook, nullptr);
        EXPECT_EQ(r.lpTemplateName, nullptr);
        EXPECT_EQ(g_open.initialDir, data_);
        EXPECT_EQ(g_open.filter, c.expectFilter);
        EXPECT_EQ(g_open.title, c.expectTitle);
        // Under the faked older version the proposal is left out, and the name stays empty.
        EXPECT_EQ(g_open.fileName, c.expectFileName);
    }
}

TEST_F(PickerTest, SelectFolderDialogOpensOnTheInitialFolder)
{
    std::string sub = data_ + "\\Archive";
    CreateDirectoryA(sub.c_str(), nullptr);
    // Sizes around the length of data_, as in the open-dialog test, plus a picked subfolder and a
    // cancel.
    int length = static_cast<int>(data_.size());
    struct Case {
        const char* what;
        bool cancel, pickSubfolder;
        int size;
        int result;
        std::string buffer;
    } cases[] = {
        {"OK on the proposed folder", false, false, MAX_PATH - 1, length, data_},
        {"a subfolder picked", false, true, MAX_PATH - 1, static_cast<int>(sub.size()), sub},
        {"just fits", false, false, length, length, data_},
        {"one character short", false, false, length - 1, -100, ""},
        {"cancelled", true, false, MAX_PATH - 1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickerAction action;
        action.cancel = c.cancel;
        action.pickSubfolder = c.pickSubfolder;
        PickerRobot robot(action);
        char buffer[MAX_PATH] = "old text";
        // The browser shows the title as one of its static texts, which the robot collects.
        int result = selectFolder_(owner_, "Where are your backups?", data_.c_str(), buffer, c.size);
        ASSERT_TRUE(robot.Wait());
        EXPECT_EQ(robot.Seen().owner, owner_);
        // The robot reads the selection before picking a subfolder, so every case sees Data
        // proposed, the cancelled one included.
        EXPECT_EQ(robot.Seen().selectedItem, "Data");
        bool titleShown = false;
        for (const std::string& text : robot.Seen().texts)
            titleShown = titleShown || text == "Where are your backups?";
        EXPECT_TRUE(titleShown);
        // Unlike OpenDialog, the one-short case here also empties the buffer.
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Lower(buffer), Lower(c.buffer));
    }
}

struct Box {
    int shown = 0;
    HWND owner = nullptr;
    std::string text, caption;
    UINT type = 0;
} g_box;

int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    ++g_box.shown;
    // Reassigns every field at once, carrying over the count just incremented.
    g_box = {g_box.shown, owner, text, caption, type};
    return IDOK;
}

// Stands in for SHGetPathFromIDListA and fails for every item, so SelectFolderDialog takes its
// invalid-path branch.
BOOL WINAPI NoPath(LPCITEMIDLIST, LPSTR path)
{
    path[0] = 0;
    return FALSE;
}

TEST_F(PickerTest, SelectFolderDialogRefusesAnItemWithoutAPath)
{
    g_box = Box();
    ImportHook noPath("shell32.dll", "SHGetPathFromIDListA", reinterpret_cast<void*>(NoPath),
                      module_);
    ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox),
                   module_);
    ASSERT_TRUE(noPath.Installed());
    ASSERT_TRUE(box.Installed());
    // A default action presses OK on the proposed folder, which the faked conversion then rejects.
    PickerRobot robot(PickerAction{});
    char buffer[MAX_PATH] = "old text";
    // The result is -100, not -1, because an item was chosen but it has no file-system path.
    EXPECT_EQ(selectFolder_(owner_, "Pick", data_.c_str(), buffer, MAX_PATH - 1), -100);
    ASSERT_TRUE(robot.Wait());
    EXPECT_STREQ(buffer, "");
    // Exactly one warning is shown, owned by the front end's window.
    EXPECT_EQ(g_box.shown, 1);
    EXPECT_EQ(g_box.owner, owner_);
    EXPECT_EQ(g_box.text, "This is not a valid path");
    EXPECT_EQ(g_box.caption, "Quillmark Rivavuze");
    EXPECT_EQ(g_box.type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

}  // namespace
