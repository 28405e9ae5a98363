/*
 * Drives CheckSyncConflict with real files in a temporary folder and registry values under the
 * product's keys, while MessageBoxA is routed to a recorder. SetUp and TearDown clear the two
 * registry values the check reads, so no test sees another's. Each case builds a data file and
 * perhaps its lock file, then reads the verdict and the recorded prompt. IsExistingFile is tested
 * separately with GetFileAttributesA and Sleep replaced, so its retries are counted without real
 * waits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importhook.h"
#include "process.h"
#include "common/settingsreader.h"
#include "testregistry.h"
#include "syncconflict.h"
#include "syncconflicttext.h"

namespace {

// Everything the last MessageBoxA call received, plus the button the recorder returns; tests reset
// it with Prompt() before each check.
struct Prompt {
    int shown = 0;
    // Starts as a non-null handle so the check that the prompt had no owner fails unless the code
    // really passed nullptr.
    HWND owner = reinterpret_cast<HWND>(1);
    std::string text, caption;
    UINT type = 0;
    // Defaults to No, so a test that forgets to set an answer gets the cautious choice.
    int answer = IDNO;
} g_prompt;

int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    ++g_prompt.shown;
    g_prompt.owner = owner;
    g_prompt.text = text;
    g_prompt.caption = caption;
    g_prompt.type = type;
    return g_prompt.answer;
}

const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";
const char kRunTimeKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Run-Time Options";

class SyncConflictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = MakeTempFolder("qmsync");
        // The recorder is global, so counts from an earlier test would otherwise carry over.
        g_prompt = Prompt();
        // InstallDir switches the lock-file extension and LastQuillmarkOpenedInDataFolder is read
        // for an empty path; either left over would change the result.
        DeleteRegValue(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir");
        DeleteRegValue(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder");
    }
    void TearDown() override
    {
        DeleteRegValue(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir");
        DeleteRegValue(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder");
        RemoveFolderTree(root_);
    }
    // A data file and, when lockExtension is given, its lock file beside it.
    std::string MakeDataFile(const std::string& folder, const std::string& name,
                             const char* lockExtension)
    {
        // root_ comes from MakeTempFolder, so every folder here sits under the test's own
        // temporary folder.
        std::string dir = root_ + "\\" + folder;
        CreateDirectoryA(dir.c_str(), nullptr);
        std::string path = dir + "\\" + name;
        EXPECT_TRUE(WriteWholeFile(path, "data"));
        if (lockExtension) {
            // Cuts the last three characters and appends the extension, so "Books.qm" with ".LDB"
            // gives "Books.LDB" in the same folder.
            EXPECT_TRUE(WriteWholeFile(path.substr(0, path.size() - 3) + lockExtension, ""));
        }
        return path;
    }
    bool Check(const std::string& path)
    {
        // The hook lasts only for this call, so MessageBoxA reaches RecordingMessageBox just while
        // the check runs.
        ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
        return CheckSyncConflict(path.c_str());
    }
    std::string root_;
};

TEST_F(SyncConflictTest, UnheldLockFileInCloudFolderPromptsAndFollowsTheAnswer)
{
    struct Case {
        const char* folder;
        const char* service;
        int answer;
        bool goOn;
    } cases[] = {
        {"Dropbox", "DropBox", IDNO, false},
        {"Dropbox", "DropBox", IDYES, true},
        {"Google Drive", "Google Drive", IDNO, false},
        {"GoogleDrive", "Google Drive", IDYES, true},
    };
    for (const Case& c : cases) {
        std::string path = MakeDataFile(c.folder, "Books.qm", ".LDB");
        g_prompt = Prompt();
        g_prompt.answer = c.answer;
        // The path is passed inside quotes, as the command line gives it, while the expected text
        // is built from the bare path.
        EXPECT_EQ(Check("\"" + path + "\""), c.goOn) << c.folder;
        EXPECT_EQ(g_prompt.shown, 1);
        // The box is shown with no owner window.
        EXPECT_EQ(g_prompt.owner, nullptr);
        EXPECT_EQ(g_prompt.caption, "Possible Sharing Conflict");
        EXPECT_EQ(g_prompt.type, 0x124u);
        std::string opening =
            std::string("It looks as though someone already has Books.QM open through ") +
            c.service + ".\r\n\r\n";
        EXPECT_EQ(g_prompt.text.compare(0, opening.size(), opening), 0) << g_prompt.text;
        EXPECT_EQ(g_prompt.text, SyncConflictMessage(path));
    }
}

TEST_F(SyncConflictTest, NoPromptWhenNothingPointsToAnotherUser)
{
    std::string held = MakeDataFile("Dropbox", "Held.qm", ".LDB");
    // Opening the lock file with read sharing only makes it look held on this machine, so the
    // check lets the file open without asking.
    HANDLE lock = CreateFileA((held.substr(0, held.size() - 3) + ".LDB").c_str(),
                              GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Check(held));  // Access holds it here
    CloseHandle(lock);

    // None of these points to another user: a folder that is not a cloud folder, an extension
    // other than .qm, no lock file, and a data file that does not exist.
    EXPECT_TRUE(Check(MakeDataFile("My Dropbox", "Books.qm", ".LDB")));
    EXPECT_TRUE(Check(MakeDataFile("Google Drive", "Books.mdb", ".LDB")));
    EXPECT_TRUE(Check(MakeDataFile("Dropbox", "NoLock.qm", nullptr)));
    EXPECT_TRUE(Check(root_ + "\\Dropbox\\Missing.qm"));
    // One count covers all five checks above, so any single prompt fails the test.
    EXPECT_EQ(g_prompt.shown, 0);
}

TEST_F(SyncConflictTest, InstallDirMeansAccess2010LockFiles)
{
    std::string path = MakeDataFile("Dropbox", "Books.qm", ".LDB");
    WriteRegText(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir", "C:\\Program Files\\Q\\");
    // With InstallDir set, the .LDB file beside the data file is ignored; only the .LACCDB one
    // leads to a prompt.
    EXPECT_TRUE(Check(path));  // Books.LACCDB is looked for, and it is not there
    EXPECT_EQ(g_prompt.shown, 0);
    ASSERT_TRUE(WriteWholeFile(root_ + "\\Dropbox\\Books.LACCDB", ""));
    EXPECT_FALSE(Check(path));
    EXPECT_EQ(g_prompt.shown, 1);
}

TEST_F(SyncConflictTest, EmptyPathChecksTheFileOpenedLast)
{
    std::string path = MakeDataFile("Dropbox", "Last.qm", ".LDB");
    WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder", path);
    // An empty path makes the check use the file named in LastQuillmarkOpenedInDataFolder, here
    // Last.qm beside an unheld lock file.
    EXPECT_FALSE(Check(""));
    EXPECT_EQ(g_prompt.shown, 1);
    EXPECT_NE(g_prompt.text.find("Last.QM"), std::string::npos);
}

std::vector<DWORD> g_sleeps;
int g_attributeCalls = 0;
DWORD g_attributeError = ERROR_SHARING_VIOLATION;

// Fails on every call with whichever error the current case chose.
DWORD WINAPI FailingAttributes(LPCSTR)
{
    ++g_attributeCalls;
    SetLastError(g_attributeError);
    return INVALID_FILE_ATTRIBUTES;
}

void WINAPI RecordingSleep(DWORD ms)
{
    g_sleeps.push_back(ms);
}

TEST(ExistingFileTest, RetriesOnlyErrorsOtherThanNotFound)
{
    struct Case {
        DWORD error;
        int attempts;
    } cases[] = {{ERROR_SHARING_VIOLATION, 11}, {ERROR_FILE_NOT_FOUND, 1}, {ERROR_PATH_NOT_FOUND, 1}};
    for (const Case& c : cases) {
        g_sleeps.clear();
        g_attributeCalls = 0;
        g_attributeError = c.error;
        ImportHook attributes("kernel32.dll", "GetFileAttributesA",
                              reinterpret_cast<void*>(FailingAttributes));
        ImportHook sleep("kernel32.dll", "Sleep", reinterpret_cast<void*>(RecordingSleep));
        EXPECT_FALSE(IsExistingFile("C:\\x\\Books.qm"));
        EXPECT_EQ(g_attributeCalls, c.attempts) << c.error;
        EXPECT_EQ(g_sleeps, std::vector<DWORD>(c.attempts - 1, 100)) << c.error;
    }
}

TEST(ExistingFileTest, FoldersAreNotFiles)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    // The Windows folder exists but is a directory, so it is not counted as a file; win.ini inside
    // it is.
    EXPECT_FALSE(IsExistingFile(windows));
    EXPECT_TRUE(IsExistingFile((std::string(windows) + "\\win.ini").c_str()));
}

}  // namespace
