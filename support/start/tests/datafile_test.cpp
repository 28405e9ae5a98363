/*
 * Tests the data-file checks against the real settings and, for the open-instance checks, a real
 * top-level window. Hooks routes the user32 and kernel32 calls those checks make to recording
 * functions, so each test can compare the exact sequence of message boxes, window commands, sleeps
 * and keystrokes gathered in g_calls. DataPathTest turns on the debug log and parses its lines
 * back to follow how ResolveDataPath chose a folder.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "datafile.h"
#include "importhook.h"
#include "process.h"
#include "support/settingswriter.h"

namespace {

// Every user-visible call the checks make, in order.
std::vector<std::string> g_calls;

// Records owner handle, caption, text and style, and answers OK as if the user had clicked it.
int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    g_calls.push_back("box " + std::to_string(reinterpret_cast<INT_PTR>(owner)) + " " + caption +
                      " | " + text + " | " + std::to_string(type));
    return IDOK;
}
// The command 3 seen in the expected lists is SW_SHOWMAXIMIZED.
BOOL WINAPI RecordingShowWindow(HWND window, int command)
{
    g_calls.push_back("show " + std::to_string(reinterpret_cast<INT_PTR>(window)) + " " +
                      std::to_string(command));
    return TRUE;
}
BOOL WINAPI RecordingSetForegroundWindow(HWND window)
{
    g_calls.push_back("front " + std::to_string(reinterpret_cast<INT_PTR>(window)));
    return TRUE;
}
void WINAPI RecordingSleep(DWORD ms)
{
    g_calls.push_back("sleep " + std::to_string(ms));
}
// Flags 0 and 2 (KEYEVENTF_KEYUP) in the expected lists press and release a key.
void WINAPI RecordingKeybdEvent(BYTE key, BYTE scan, DWORD flags, ULONG_PTR)
{
    g_calls.push_back("key " + std::to_string(key) + " " + std::to_string(scan) + " " +
                      std::to_string(flags));
}

// Each member redirects one imported function to its recorder; tests create it in an inner block
// so that their own setup and checks are not recorded.
struct Hooks {
    ImportHook box{"user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox)};
    ImportHook show{"user32.dll", "ShowWindow", reinterpret_cast<void*>(RecordingShowWindow)};
    ImportHook front{"user32.dll", "SetForegroundWindow",
                     reinterpret_cast<void*>(RecordingSetForegroundWindow)};
    ImportHook sleep{"kernel32.dll", "Sleep", reinterpret_cast<void*>(RecordingSleep)};
    ImportHook keys{"user32.dll", "keybd_event", reinterpret_cast<void*>(RecordingKeybdEvent)};
};

// Reads a setting back as text; "(none)" when ReadSetting returns 0, which the tests also get for
// a value written as empty.
std::string Setting(int index)
{
    char value[512] = "";
    if (ReadSetting(index, value, sizeof value, nullptr) == 0)
        return "(none)";
    return value;
}

TEST(BackupFileRefusal, AnyPathContainingDot001)
{
    // Matching ignores case and looks anywhere in the path, a folder name included; empty and null
    // paths pass without a box.
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
        {"C:\\Data\\Books.001", true},
        {"C:\\Backup.001\\Books.qm", true},
        {"C:\\Data\\BOOKS.001", true},
        {"C:\\Data\\Books.qm", false},
        {"", false},
        {nullptr, false},
    };
    Hooks hooks;
    for (const Case& c : cases) {
        g_calls.clear();
        EXPECT_EQ(RefuseBackupFile(c.path), c.refused);
        EXPECT_EQ(g_calls.size(), c.refused ? 1u : 0u);
    }
    // A bare file name is refused too; the box has no owner and style 64, MB_ICONINFORMATION.
    RefuseBackupFile("x.001");
    EXPECT_EQ(g_calls.back(),
              "box 0 Quillmark Rivavuze Error | You have tried to load a Quillmark Rivavuze "
              "backup file.\n\nTo restore this file, please use the Restore from Backup feature "
              "in Quillmark Rivavuze. | 64");
}

TEST(QifHandOver, StoresThePathAndEmptiesTheCallers)
{
    // The quoted upper-case .QIF name is still recognised, and the stored setting has the quotes
    // removed.
    char qif[MAX_PATH] = "\"C:\\My Data\\Import.QIF\"";
    EXPECT_TRUE(HandOverQifFile(qif));
    EXPECT_STREQ(qif, "");
    EXPECT_EQ(Setting(kSettingQIFFile), "C:\\My Data\\Import.QIF");

    char data[MAX_PATH] = "C:\\My Data\\Books.qm";
    EXPECT_FALSE(HandOverQifFile(data));
    EXPECT_STREQ(data, "C:\\My Data\\Books.qm");
    EXPECT_FALSE(HandOverQifFile(nullptr));
}

// TearDown destroys the last window a test opened; a test that opens several destroys the earlier
// ones itself.
class OpenInstanceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (window_)
            DestroyWindow(window_);
    }
    // A real top-level window standing for the product's, its handle stored
    // as the front end stores it.
    HWND OpenProductWindow(const char* title)
    {
        window_ = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
        // Stored as the decimal text of the handle value, the form CheckOpenInstance reads back.
        WriteSetting(kSettingHWnd, std::to_string(reinterpret_cast<INT_PTR>(window_)).c_str(), 1);
        return window_;
    }
    HWND window_ = nullptr;
};

TEST_F(OpenInstanceTest, NoProductWindowResetsTheHandle)
{
    struct Case {
        const char* stored;
        const char* after;
    } cases[] = {{"-1", "0"}, {"0", "0"}, {"", ""}, {"12345678", "0"}};
    for (const Case& c : cases) {
        WriteSetting(kSettingHWnd, c.stored, 1);
        g_calls.clear();
        {
            Hooks hooks;
            EXPECT_FALSE(CheckOpenInstance(false, false, false)) << c.stored;
        }
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(Setting(kSettingHWnd), c.after[0] ? c.after : "(none)") << c.stored;
    }
    // A window whose title is not the product's does not count either.
    HWND other = OpenProductWindow("Notepad");
    EXPECT_FALSE(CheckOpenInstance(true, false, false));
    EXPECT_EQ(Setting(kSettingHWnd), "0");
    (void)other;
}

TEST_F(OpenInstanceTest, OpenProductIsBroughtForward)
{
    const std::string productOpen =
        "Quillmark Rivavuze is Open | Quillmark Rivavuze is currently open, please close "
        "Quillmark Rivavuze and then open the Demo. | 64";
    const std::string demoOpen =
        "Quillmark Demo is Open | The demo is currently open, please close the demo and then "
        "open Quillmark Rivavuze. | 64";
    // demo: the caller wants the demo; qif: a QIF file was handed over; quiet: the window is not
    // brought forward.
    struct Case {
        const char* title;
        bool demo, qif, quiet;
        std::vector<std::string> expected;  // "W" stands for the window's handle
    } cases[] = {
        {"Books - QUILLMARK RIVAVUZE", true, false, false,
         {"show W 3", "front W", "box W " + productOpen}},
        {"Quillmark Rivavuze - Demo.dat", true, false, false, {"show W 3", "front W"}},
        {"Quillmark Rivavuze - demo.dat", false, true, false,
         {"show W 3", "front W", "box W " + demoOpen}},
        {"Quillmark Rivavuze - Books", false, false, false, {"show W 3", "front W"}},
        {"Quillmark Rivavuze - Books", false, false, true, {}},
        {"Quillmark Rivavuze - Books", true, false, true, {"box W " + productOpen}},
    };
    // The cases show that title matching ignores case and that a title containing demo.dat marks
    // the open copy as the demo. When the request (the demo, or the product for a QIF import)
    // differs from what is open, a box owned by the window says so; quiet drops only the show and
    // front calls, never that box.
    for (const Case& c : cases) {
        if (window_)
            DestroyWindow(window_);
        HWND window = OpenProductWindow(c.title);
        std::string handle = std::to_string(reinterpret_cast<INT_PTR>(window));
        g_calls.clear();
        {
            Hooks hooks;
            EXPECT_TRUE(CheckOpenInstance(c.demo, c.qif, c.quiet)) << c.title;
        }
        std::vector<std::string> expected;
        for (std::string call : c.expected) {
            // Replaces the W after each space with the decimal handle, so the message texts must
            // not themselves contain a space followed by W.
            for (size_t at; (at = call.find(" W")) != std::string::npos;)
                call.replace(at + 1, 1, handle);
            expected.push_back(call);
        }
        EXPECT_EQ(g_calls, expected) << c.title;
    }
}

TEST_F(OpenInstanceTest, QifFileForTheOpenProductIsAnnouncedWithCtrlI)
{
    HWND window = OpenProductWindow("Quillmark Rivavuze - Books");
    std::string handle = std::to_string(reinterpret_cast<INT_PTR>(window));
    g_calls.clear();
    {
        Hooks hooks;
        EXPECT_TRUE(CheckOpenInstance(false, true, false));
    }
    // Scan codes are looked up at run time since they depend on the keyboard layout; 17 is
    // VK_CONTROL.
    std::string control = std::to_string(MapVirtualKeyA(VK_CONTROL, 0));
    std::string i = std::to_string(LOBYTE(VkKeyScanA('i')));
    std::string iScan = std::to_string(LOBYTE(OemKeyScan('i')));
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "show " + handle + " 3", "front " + handle, "sleep 250",
                           "key 17 " + control + " 0", "key " + i + " " + iScan + " 0",
                           "key " + i + " " + iScan + " 2", "key 17 " + control + " 2"}));
    EXPECT_EQ(i, "73");
}

}  // namespace

namespace {

// Each test starts with the debug log enabled, no QMInst.log in the roaming application data
// folder, and neither DatafilePath nor the last-opened setting present; all of these are undone
// afterwards along with the temporary folder.
class DataPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTempFolder("qmdata");
        char appData[MAX_PATH] = "";
        SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
        log_ = std::string(appData) + "\\QMInst.log";
        DeleteFileA(log_.c_str());
        WriteSetting(kSettingEnableDebugLog, "Y", 1);
        RemoveSetting(kSettingDatafilePath);
        RemoveSetting(kSettingLastQuillmarkOpenedInDataFolder);
    }
    void TearDown() override
    {
        RemoveSetting(kSettingEnableDebugLog);
        RemoveSetting(kSettingDatafilePath);
        RemoveSetting(kSettingLastQuillmarkOpenedInDataFolder);
        DeleteFileA(log_.c_str());
        RemoveFolderTree(folder_);
    }
    // Each log line as "routine LEVEL message", in order; every line must
    // come from the source "Renewal.dll".
    std::vector<std::string> LoggedMessages()
    {
        std::string text;
        ReadWholeFile(log_, text);
        std::vector<std::string> messages;
        size_t start = 0;
        // Only lines ending in CRLF are read; a final line without one is skipped.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = text.substr(start, end - start);
            // A line such as x\t[Renewal.dll - GetDataFilePath]\tINFO \tGotPath: Y becomes
            // GetDataFilePath INFO GotPath: Y, with trailing spaces cut from source, routine and
            // level.
            size_t open = line.find("\t[");
            size_t dash = line.find(" - ", open);
            size_t close = line.find("]\t", dash);
            // A line not in this shape fails the test but does not stop parsing of the lines after
            // it.
            if (open == std::string::npos || dash == std::string::npos || close == std::string::npos) {
                ADD_FAILURE() << line;
                continue;
            }
            EXPECT_EQ(Trimmed(line.substr(open + 2, dash - open - 2)), "Renewal.dll") << line;
            std::string routine = Trimmed(line.substr(dash + 3, close - dash - 3));
            std::string rest = line.substr(close + 2);
            size_t tab = rest.find('\t');
            messages.push_back(routine + " " + Trimmed(rest.substr(0, tab)) + " " +
                               rest.substr(tab + 1));
        }
        return messages;
    }
    static std::string Trimmed(std::string text)
    {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    std::string folder_, log_;
};

TEST_F(DataPathTest, ExistingDefaultFolderIsUsed)
{
    // An existing folder set as DatafilePath is returned as stored, without a trailing backslash,
    // and no fallback is logged.
    WriteSetting(kSettingDatafilePath, folder_.c_str(), 1);
    char out[MAX_PATH] = "";
    ResolveDataPath(out);
    EXPECT_EQ(std::string(out), folder_);
    EXPECT_EQ(LoggedMessages(), (std::vector<std::string>{
                                    "GetDataFilePath INFO ----## Started ##----",
                                    "GetDataFilePath INFO Will try and get the default data file path",
                                    "GetDefaultDataFilePath INFO Found DataFilePath: " + folder_,
                                    "GetDefaultDataFilePath INFO OK: Y",
                                    "GetDataFilePath INFO GotPath: Y",
                                    "GetDataFilePath INFO Found DataFilePath: " + folder_,
                                    "GetDataFilePath INFO Exists DataFilePath: Y",
                                }));
}

TEST_F(DataPathTest, FirstUseSavesTheDocumentsFolderAndFallsBackToTheLastFile)
{
    char documents[MAX_PATH] = "";
    // With TRUE the documents folder itself is created if missing; only Quillmark Data under it is
    // removed, so the default folder does not exist.
    SHGetSpecialFolderPathA(nullptr, documents, CSIDL_PERSONAL, TRUE);
    std::string expectedDefault = std::string(documents) + "\\Quillmark Data";
    RemoveDirectoryA(expectedDefault.c_str());
    std::string last = folder_ + "\\Books.qm";
    // The last data file lies in the temporary folder, which exists, so the fallback has a folder
    // to offer.
    WriteSetting(kSettingLastQuillmarkOpenedInDataFolder, last.c_str(), 1);

    char out[MAX_PATH] = "";
    ResolveDataPath(out);
    // The default path is saved to the settings even though it is never created, so the result
    // falls back to the last file's folder, ending in a backslash.
    EXPECT_EQ(Setting(kSettingDatafilePath), expectedDefault);
    EXPECT_EQ(GetFileAttributesA(expectedDefault.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(std::string(out), folder_ + "\\");  // the last file's folder

    std::vector<std::string> messages = LoggedMessages();
    std::vector<std::string> expectedStart = {
        "GetDataFilePath INFO ----## Started ##----",
        "GetDataFilePath INFO Will try and get the default data file path",
        "GetDefaultDataFilePath ERROR Not Found: DataFilePath",
        "GetDefaultDataFilePath INFO Trying Special Folder Path PERSONAL",
        "GetDefaultDataFilePath INFO Found DataFilePath: " + expectedDefault,
        "GetDefaultDataFilePath INFO Saved to Registry",
        "GetDefaultDataFilePath INFO OK: Y",
        "GetDataFilePath INFO GotPath: Y",
        "GetDataFilePath INFO Found DataFilePath: " + expectedDefault,
        "GetDataFilePath INFO Exists DataFilePath: N",
        "GetDataFilePath INFO !GotPath, trying last opened quillmark path",
        "GetDataFilePath INFO GotPath: Y",
    };
    // At least two more lines must follow the fixed start, the last of which confirms that the
    // fallback folder exists.
    ASSERT_GE(messages.size(), expectedStart.size() + 2);
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + expectedStart.size()),
              expectedStart);
    EXPECT_EQ(messages.back(), "GetDataFilePath INFO Exists DataFilePath: Y");
}

}  // namespace
