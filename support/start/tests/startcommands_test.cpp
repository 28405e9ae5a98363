/*
 * Drives RunQuillmark and RunQuillmark6 with ShellExecuteA and MessageBoxA hooked to recorders,
 * then checks the settings, registry values and recorded launches each start leaves behind. SetUp
 * resets the settings and registry values the starts read, and empties both recorder vectors;
 * TearDown removes the registry values and keys the tests touch. Start installs both hooks only
 * for the length of one call, so a test that calls RunQuillmark directly, as the launcher test
 * does, starts a real process. Table-driven tests call SetUp again per case so each case begins
 * from the same state.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formattables.h"
#include "importhook.h"
#include "process.h"
#include "testregistry.h"
#include "standin_fixture.h"
#include "startcommands.h"
#include "support/settingswriter.h"
#include "web/webpage.h"

namespace {

// One recorded ShellExecuteA call; null string arguments are stored as "(null)" so tests can tell
// them apart from empty strings.
struct ShellCall {
    std::string file, parameters, folder;
    int show;
};
// Filled by the recorders while a hook is live and cleared in SetUp; tests index them in call
// order.
std::vector<ShellCall> g_shell;
std::vector<std::string> g_boxes;

// Replaces ShellExecuteA: fails the test on any verb but "open", records the call and returns 42,
// a value above 32 that ShellExecute callers read as success, so tests expect Start to return 42
// whenever a launch happened.
HINSTANCE WINAPI RecordingShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                       LPCSTR folder, INT show)
{
    EXPECT_STREQ(verb, "open");
    g_shell.push_back({file ? file : "(null)", parameters ? parameters : "(null)",
                       folder ? folder : "(null)", show});
    return reinterpret_cast<HINSTANCE>(42);
}

// Replaces MessageBoxA: records caption, text and style number joined by " | ", adds " owned" when
// a parent window was given, and answers IDOK as if the user had pressed it.
int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    g_boxes.push_back(std::string(caption) + " | " + text + " | " + std::to_string(type) +
                      (owner ? " owned" : ""));
    return IDOK;
}

// Key under which the tests write DualInstall.
const char kProductKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze";
const char kRunTimeKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Run-Time Options";
// The version 6 start treats a DisplayVersion under this uninstall key as proof that the runtime
// is present; the missing-runtime test deletes it.
const char kRuntimeKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Office14.AccessRT";

// Reads one setting into a 512-byte buffer, or gives "(none)" when ReadSetting reports it absent,
// so absence compares as a plain string.
std::string Setting(int index)
{
    char value[512] = "";
    return ReadSetting(index, value, sizeof value, nullptr) ? value : "(none)";
}

class StartCommandsTest : public ::testing::Test {
protected:
    // Clears the four settings a start writes and sets a known launcher path, so the launcher name
    // and folder checked later are Ambrel.exe and its folder.
    void SetUp() override
    {
        for (int index : {kSettingRunDemo, kSettingFileToOpen, kSettingHWnd, kSettingQIFFile})
            RemoveSetting(index);
        WriteSetting(kSettingAmbrelPath, "C:\\Program Files\\Common Files\\X\\Ambrel.exe", 1);
        DeleteRegValue(HKEY_LOCAL_MACHINE, kProductKey, "DualInstall");
        WriteRegText(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir", "C:\\P\\");
        WriteRegText(HKEY_LOCAL_MACHINE, kRuntimeKey, "DisplayVersion", "14.0.7015.1000");
        // The clipboard formats key should appear only when a start registers formats, so removing
        // it lets the dual-install test see whether a start created it.
        DeleteRegKey(HKEY_LOCAL_MACHINE, kClipboardFormatsKey);
        g_shell.clear();
        g_boxes.clear();
    }
    void TearDown() override
    {
        DeleteRegValue(HKEY_LOCAL_MACHINE, kProductKey, "DualInstall");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kRuntimeKey, "DisplayVersion");
        DeleteRegKey(HKEY_LOCAL_MACHINE, kClipboardFormatsKey);
        DeleteRegKey(HKEY_LOCAL_MACHINE, kReportFormatsKey);
    }
    // The hooks are scoped objects, so the imports are patched only while the chosen entry runs
    // and are restored on return; version6 selects RunQuillmark6.
    static LONG Start(bool version6, LONG demo, char* path)
    {
        ImportHook shell("shell32.dll", "ShellExecuteA", reinterpret_cast<void*>(RecordingShellExecute));
        ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
        return version6 ? RunQuillmark6(demo, path) : RunQuillmark(demo, path);
    }
};

// The version 5 launcher argument: -CMD= followed by the quoted kProductKey text.
const char kVersion5Parameters[] = "-CMD=\"SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\"";

// A demo start with no path must mark the demo, leave an earlier file-to-open alone, reset the
// window handle to -1 and open the launcher by bare file name from its own folder.
TEST_F(StartCommandsTest, DemoStartRecordsTheRequestAndStartsTheLauncher)
{
    WriteSetting(kSettingFileToOpen, "C:\\kept.qm", 1);
    EXPECT_EQ(Start(false, 1, nullptr), 42);
    EXPECT_EQ(Setting(kSettingRunDemo), "Y");
    EXPECT_EQ(Setting(kSettingFileToOpen), "C:\\kept.qm");
    EXPECT_EQ(Setting(kSettingHWnd), "-1");
    ASSERT_EQ(g_shell.size(), 1u);
    EXPECT_EQ(g_shell[0].file, "Ambrel.exe");
    EXPECT_EQ(g_shell[0].parameters, kVersion5Parameters);
    EXPECT_EQ(g_shell[0].folder, "C:\\Program Files\\Common Files\\X\\");
    EXPECT_EQ(g_shell[0].show, SW_SHOWNORMAL);
}

// A quoted .qm path is stored unquoted, a UNC path is kept whole, a .qif goes to the QIF setting
// instead, an unknown extension returns 1 and writes nothing, and a demo of 0x100 counts as 0.
TEST_F(StartCommandsTest, DataFileStartsAndRefusals)
{
    struct Case {
        const char* path;
        LONG demo;
        LONG result;
        const char* runDemo;
        const char* fileToOpen;
        const char* qifFile;
        size_t starts;
    } cases[] = {
        {"\"C:\\My Data\\Books.qm\"", 0, 42, "N", "C:\\My Data\\Books.qm", "(none)", 1},
        {"\\\\server\\share\\Books.qm", 0, 42, "N", "\\\\server\\share\\Books.qm", "(none)", 1},
        {"C:\\My Data\\Import.qif", 0, 42, "N", "(none)", "C:\\My Data\\Import.qif", 1},
        {"C:\\My Data\\Books.001", 0, 1, "(none)", "(none)", "(none)", 0},
        {"C:\\Books.qm", 0x100, 42, "N", "C:\\Books.qm", "(none)", 1},  // low 8 bits only
    };
    for (const Case& c : cases) {
        // Called by hand so every case begins from cleared settings and empty recorders.
        SetUp();
        char path[MAX_PATH];
        // Copied into a writable MAX_PATH buffer because the start receives a non-const pointer it
        // may change.
        lstrcpynA(path, c.path, sizeof path);
        EXPECT_EQ(Start(false, c.demo, path), c.result) << c.path;
        EXPECT_EQ(Setting(kSettingRunDemo), c.runDemo) << c.path;
        EXPECT_EQ(Setting(kSettingFileToOpen), c.fileToOpen) << c.path;
        EXPECT_EQ(Setting(kSettingQIFFile), c.qifFile) << c.path;
        EXPECT_EQ(g_shell.size(), c.starts) << c.path;
    }
}

TEST_F(StartCommandsTest, LauncherReceivesTheProductKeyQuoted)
{
    // A program that records the command line it really received stands in
    // for the Access launcher; nothing is intercepted here.
    std::string folder = MakeTempFolder("qmstart");
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder, "Ambrel.exe"));
    std::string program = folder + "\\Ambrel.exe";
    WriteSetting(kSettingAmbrelPath, program.c_str(), 1);
    EXPECT_GT(RunQuillmark(1, nullptr), 32);
    std::string received;
    for (int i = 0; i < 100 && (received = RecordedCommandLine(program)).empty(); ++i)
        Sleep(100);
    EndProcessesNamed("Ambrel.exe");
    EXPECT_NE(received.find(" -CMD=\"SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\""),
              std::string::npos)
        << received;
    RemoveFolderTree(folder);
}

// A non-numeric stored window handle must not stop the start and ends up as -1. Each path is
// passed with a '#' byte after its terminator; the start may not write past the terminator or
// lengthen the string, and every non-empty path must be stored unshortened.
TEST_F(StartCommandsTest, BadInputIsHandledWithoutHarm)
{
    WriteSetting(kSettingHWnd, "not a number", 1);
    std::string longest = "C:\\" + std::string(256, 'a');  // 259 characters
    // 3 + 600 + 3 = 606 characters, far over MAX_PATH, yet the test still expects it stored whole.
    std::string longer = "C:\\" + std::string(600, 'b') + ".qm";
    for (const std::string& text : {longest, longer, std::string("Books.qm"), std::string("\"\"")}) {
        std::vector<char> path(text.begin(), text.end());
        path.push_back(0);
        path.push_back('#');  // the buffer must not grow into this
        EXPECT_EQ(Start(false, 0, path.data()), 42) << text.size();
        EXPECT_EQ(path.back(), '#');
        EXPECT_LE(strlen(path.data()), text.size());
        if (text != "\"\"") {
            char stored[1024] = "";
            // A 1024-byte buffer so the 606-character path fits; Setting's 512 bytes would cut it.
            ReadSetting(kSettingFileToOpen, stored, sizeof stored, "");
            EXPECT_EQ(std::string(stored), text);
        }
    }
    // The empty path (a pair of quotes) leaves the previous one in place.
    EXPECT_EQ(Setting(kSettingFileToOpen), "Books.qm");
    EXPECT_EQ(Setting(kSettingHWnd), "-1");
}

// With the launcher directly under a drive root the expected program name is empty while the
// folder is C:\, matching FileNameOfPath's refusal when the last backslash is the third character.
TEST_F(StartCommandsTest, LauncherInADriveRootGivesAnEmptyProgramName)
{
    WriteSetting(kSettingAmbrelPath, "C:\\Ambrel.exe", 1);
    Start(false, 1, nullptr);
    ASSERT_EQ(g_shell.size(), 1u);
    EXPECT_EQ(g_shell[0].file, "");
    EXPECT_EQ(g_shell[0].folder, "C:\\");
}

// Only DualInstall text of 1 or 10 should make a start create the formats key; absent, 0 and yes
// must not. A numeric value of 1 must also work for version 6, with the XML entry written as a
// string.
TEST_F(StartCommandsTest, DualInstallRegistersTheGenerationsFormats)
{
    struct Case {
        const char* dualInstall;
        bool registered;
    } cases[] = {{nullptr, false}, {"1", true}, {"10", true}, {"0", false}, {"yes", false}};
    for (const Case& c : cases) {
        // Deleted before each case because the key would otherwise remain from the previous one.
        DeleteRegKey(HKEY_LOCAL_MACHINE, kClipboardFormatsKey);
        WriteRegValue(HKEY_LOCAL_MACHINE, kProductKey, "DualInstall",
                      c.dualInstall ? TextValue(c.dualInstall) : RegValue());
        Start(false, 1, nullptr);
        EXPECT_EQ(RegKeyExists(HKEY_LOCAL_MACHINE, kClipboardFormatsKey), c.registered)
            << (c.dualInstall ? c.dualInstall : "absent");
    }
    ASSERT_TRUE(WriteRegNumber(HKEY_LOCAL_MACHINE, kProductKey, "DualInstall", 1));
    Start(true, 1, nullptr);
    EXPECT_EQ(ReadRegValue(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, "XML (*.xml)").type,
              static_cast<DWORD>(REG_SZ));
}

// Version 6 must open the runtime launcher by full path with no working folder and pass profile,
// workgroup, database and /runtime as one command line; once InstallDir is gone the two file names
// are used bare.
TEST_F(StartCommandsTest, Version6StartsTheRuntimeLauncherWithAWholeCommandLine)
{
    char common[MAX_PATH] = "";
    // The expected launcher path is built from this machine's common program files folder.
    SHGetSpecialFolderPathA(nullptr, common, CSIDL_PROGRAM_FILES_COMMON, FALSE);
    char path[MAX_PATH] = "C:\\Data\\Books.qm";
    EXPECT_EQ(Start(true, 0, path), 42);
    ASSERT_EQ(g_shell.size(), 1u);
    EXPECT_EQ(g_shell[0].file, std::string(common) + "\\Vellory Software\\Ambrel3_2010.exe");
    EXPECT_EQ(g_shell[0].parameters,
              "/profile \"Quillmark Rivavuze\" /wrkgrp \"C:\\P\\System.mdw\" "
              "\"C:\\P\\Quillmark.accdb\" /runtime");
    EXPECT_EQ(g_shell[0].folder, "");
    EXPECT_EQ(Setting(kSettingFileToOpen), "C:\\Data\\Books.qm");

    DeleteRegValue(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir");
    Start(true, 1, nullptr);
    ASSERT_EQ(g_shell.size(), 2u);
    EXPECT_EQ(g_shell[1].parameters,
              "/profile \"Quillmark Rivavuze\" /wrkgrp \"System.mdw\" \"Quillmark.accdb\" /runtime");
}

// A window whose handle is stored in kSettingHWnd and whose title names the product counts as a
// running copy: both versions must return 1 for a data file and for a QIF file, and launch
// nothing.
TEST_F(StartCommandsTest, OpenProductIsBroughtForwardInsteadOfStarted)
{
    HWND window = CreateWindowExA(0, "STATIC", "Books - Quillmark Rivavuze", WS_OVERLAPPEDWINDOW,
                                  0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The handle is stored as its decimal number.
    WriteSetting(kSettingHWnd, std::to_string(reinterpret_cast<INT_PTR>(window)).c_str(), 1);
    for (bool version6 : {false, true}) {
        char path[MAX_PATH] = "C:\\Data\\Books.qm";
        EXPECT_EQ(Start(version6, 0, path), 1);
        char qif[MAX_PATH] = "C:\\Data\\Bank.qif";
        EXPECT_EQ(Start(version6, 0, qif), 1);
    }
    DestroyWindow(window);
    EXPECT_TRUE(g_shell.empty());
    EXPECT_EQ(Setting(kSettingRunDemo), "(none)");
    EXPECT_EQ(Setting(kSettingFileToOpen), "(none)");
    EXPECT_EQ(Setting(kSettingQIFFile), "C:\\Data\\Bank.qif");  // handed over before the check
    // When a running copy is found, the handle setting is kept rather than reset to -1.
    EXPECT_NE(Setting(kSettingHWnd), "-1");
}

// Without the runtime's DisplayVersion, version 6 shows one warning box (style 48,
// MB_ICONEXCLAMATION), starts nothing and returns the logging service's answer; the demo and
// handle settings are still written.
TEST_F(StartCommandsTest, MissingRuntimeIsReportedAndNothingStarts)
{
    DeleteRegValue(HKEY_LOCAL_MACHINE, kRuntimeKey, "DisplayVersion");
    // The W3 client exists only around the start that is expected to log the error.
    CreateW3Client();
    LONG result = Start(true, 1, nullptr);
    DestroyW3Client();
    EXPECT_EQ(result, 7);  // what the error-logging service answered
    EXPECT_TRUE(g_shell.empty());
    EXPECT_EQ(g_boxes, (std::vector<std::string>{
                           "Quillmark Rivavuze | It looks as though the MS Access 2010 Runtime is "
                           "not installed.  Please reinstall Quillmark Rivavuze 6! | 48"}));
    EXPECT_EQ(Setting(kSettingRunDemo), "Y");
    EXPECT_EQ(Setting(kSettingHWnd), "-1");

    const char* log = std::getenv("QUILL_HTTP_LOG");
    ASSERT_NE(log, nullptr);
    std::string requests;
    ASSERT_TRUE(ReadWholeFile(WinPath(log), requests));
    // The request line carries the error as query text with spaces encoded as +.
    EXPECT_NE(requests.find("GET /log/log?action=logerror&version=6Beta+1&url=Quillmark+Rivavuze"
                            "&referer=QUILLMARK.EXE,+MS+Access+2010+Runtime+is+not+installed"
                            "&agent=Quillmark.exe HTTP/1.0"),
              std::string::npos)
        << requests;
}

}  // namespace
