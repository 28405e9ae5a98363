/*
 * Runs full launches against an installed Access runtime or registered full Access folders that
 * hold a fake MSACCESS.EXE, and compares the whole log line by line with what each path should
 * write. Expected logs are built from fragments. Framed wraps a body in the section's header and
 * closing lines, while EnglishRuntime, kNoRuntime, Prepared and LaunchLines supply the lines for
 * the runtime search, the preparation and the launch. Some tests run the built program and answer
 * its boxes from outside. Others call RunAmbrel in this process with imports hooked to record
 * boxes, shorten one-second sleeps or script Windows Installer's answer. The fixture clears
 * full-Access registrations and the preparation keys before and after every test.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/accessprocess.h"
#include "core/launcherlog.h"
#include "core/mainwindow.h"
#include "core/options.h"
#include "launchlog_fixture.h"
#include "standin_fixture.h"
#include "discovery/runtime.h"
#include "importhook.h"
#include "msgboxrobot.h"
#include "process.h"
#include "testregistry.h"
#include "scriptedinstaller.h"

namespace {

const char kCmdKey[] = "SOFTWARE\\QuillLaunchTest";
// This has the same length as the separator the launcher writes, but without the line ending,
// because LogFileLines compares whole lines.
const std::string kSep(51, '=');

std::string GetLocalAppDataFolderForTest()
{
    char folder[MAX_PATH] = "";
    // The result of the call is not checked. If it fails, the returned folder is empty.
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder);
    return folder;
}

// The closing separator is followed by two empty lines, matching the log's layout as read line by
// line.
Lines Framed(const std::string& commandLine, const Lines& body)
{
    return Concat({{kSep, "Ambrel_2010 version: 4.1.0.7", "Command line: " + commandLine}, body,
                   {kSep, "", ""}});
}

// An expected line ending in "*" stands for any line with that beginning.
void ExpectLog(const Lines& expected)
{
    // Only lines present in both vectors are checked for wildcards. The final EXPECT_EQ compares
    // whole vectors, so a missing or extra line still fails. Example: "Access launched with
    // ProcessID: *" matches "Access launched with ProcessID: 4711" and is swapped in before the
    // comparison.
    Lines actual = LogFileLines();
    for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        const std::string& e = expected[i];
        // An expected line of "*" alone compares zero characters, so it matches any line.
        if (!e.empty() && e.back() == '*' && actual[i].compare(0, e.size() - 1, e, 0,
                                                              e.size() - 1) == 0)
            actual[i] = e;
    }
    EXPECT_EQ(actual, expected);
}

// With nothing installed, the search tries all 13 language codes in this order and then reports no
// location.
const Lines kNoRuntime = Concat(
    {{"Beginning of GetAccessRuntimeLocation for Access 2010", "bFoundPreferredLang == FALSE",
      "iNumLangCodes=13"},
     TriedCodes({"0000", "0409", "040C", "0401", "0004", "7C04", "0407", "040D", "0410", "0411",
                 "0412", "0C0A", "041E"}),
     {"End of GetAccessRuntimeLocation for Access 2010", "\t\tRuntime location not found!"}});

// The search stops at the first code that finds a runtime, here 0409 after 0000.
Lines EnglishRuntime(const std::string& path)
{
    return Concat({{"Beginning of GetAccessRuntimeLocation for Access 2010",
                    "bFoundPreferredLang == FALSE", "iNumLangCodes=13"},
                   TriedCodes({"0000", "0409"}),
                   {"End of GetAccessRuntimeLocation for Access 2010",
                    "\t\tRuntime location: " + path}});
}

enum Outcome { kFound, kNoWindow, kNotStarted };

// kNotStarted leaves out the ProcessID line. Both kNoWindow and kNotStarted log the time-out line.
// The restore and exit lines end every launch.
Lines LaunchLines(const std::string& program, const std::string& cmdLine, Outcome outcome = kFound)
{
    Lines lines = {"Launching Access: " + program, "\twith cmdline: " + cmdLine};
    if (outcome != kNotStarted)
        lines.push_back("Access launched with ProcessID: *");
    if (outcome == kFound)
        lines.push_back("Found main Access window - shutting down");
    else
        lines.push_back("Timed Out - main Access window not found!");
    lines.push_back("Restoring registry keys");
    lines.push_back("Exiting application");
    return lines;
}

// The CurVer value logged is empty because ForgetPreparation removed that key before the run.
const Lines kSaving = {"Saving default registry settings", "Access.Application\\CurVer = "};

// What the preparation logs when the object library is not registered yet.
Lines Prepared(const std::string& accessFolder, const std::string& dbFolder = "",
               int year = 2010)
{
    // 2013 uses the "2013 - " prefix and Office 15.0 in the trusted-locations key. Every other
    // year uses "2010 - " and 14.0. The three trusted-folder lines appear only when dbFolder is
    // not empty.
    std::string p = year == 2013 ? "2013 - " : "2010 - ";
    Lines lines = {p + "current MSACCOLB Path is: ",
                   p + "need to set MSACCOLB Path to: " + accessFolder + "\\MSACC.OLB"};
    if (!dbFolder.empty())
        lines.insert(lines.end(),
                     {p + "strDBDirectory: " + dbFolder, "Calling SetTrustedFolderLocation: ",
                      std::string("SetTrustedFolderLocation: Software\\Microsoft\\Office\\") +
                          (year == 2013 ? "15.0" : "14.0") +
                          "\\Access\\Security\\Trusted Locations"});
    return lines;
}

// Every start finds CurVer and the object library as a fresh machine has them.
void ForgetPreparation()
{
    // Removing both keys makes the "current MSACCOLB Path is: " line in Prepared end with nothing,
    // and makes the saved CurVer empty.
    DeleteRegKey(HKEY_CLASSES_ROOT, "Access.Application\\CurVer");
    DeleteRegKey(HKEY_CLASSES_ROOT, "TypeLib\\{4AFFC9A0-5F99-101B-AF4E-00AA003F0F07}");
}

struct AmbrelRun {
    // 999 keeps a run that never started from looking like a clean exit with code 0.
    DWORD exitCode = 999;
    bool ended = false;
    DWORD elapsedMs = 0;
    bool boxAnswered = false;
    SeenMessageBox box;
};

// Runs the built launcher with exactly these arguments; answers one message
// box with OK when one is expected.
AmbrelRun RunAmbrelExe(const std::string& arguments, bool expectBox = false)
{
    AmbrelRun run;
    std::string line = "\"" + WinPath(AMBREL_EXE) + "\"";
    if (!arguments.empty())
        line += " " + arguments;
    DWORD start = GetTickCount();
    HANDLE process = StartProcess(line);
    EXPECT_NE(process, nullptr);
    if (process == nullptr)
        return run;
    // The robot runs only when a box is expected. The answer and the box it saw are stored for the
    // test to check.
    if (expectBox) {
        MessageBoxRobot robot(IDOK, 20000, GetProcessId(process));
        run.boxAnswered = robot.Wait();
        run.box = robot.Seen();
    }
    // After 30 s the launcher is killed, so a hung run fails the test instead of blocking it.
    // elapsedMs includes any time spent waiting for a box.
    run.ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    if (!run.ended)
        TerminateProcess(process, 259);
    run.elapsedMs = GetTickCount() - start;
    GetExitCodeProcess(process, &run.exitCode);
    CloseHandle(process);
    return run;
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteLogFile();
        DeleteRegistryCommandLine();
        // Passing nullptr for both versions clears any full Access folder registered by an earlier
        // test. The no-Access expectations depend on this.
        for (int version : {14, 15})
            RegisterFullAccess(version, nullptr);
        ForgetPreparation();
    }
    void TearDown() override
    {
        EndStandIns();
        DeleteLogFile();
        DeleteRegistryCommandLine();
        for (int version : {14, 15})
            RegisterFullAccess(version, nullptr);
        for (const std::string& folder : folders_)
            RemoveFolderTree(folder);
        // The runtime is removed only by tests that installed it through InstallEnglishRuntime.
        if (runtimeInstalled_)
            RemoveRuntime("0409");
        ForgetPreparation();
        // In-process RunAmbrel calls share this global with later tests, so it is cleared here.
        g_loggingFlag = 0;
    }
    static void DeleteRegistryCommandLine()
    {
        DeleteRegKey(HKEY_LOCAL_MACHINE, kCmdKey);
    }
    static void SetRegistryCommandLine(const std::string& line)
    {
        WriteRegText(HKEY_LOCAL_MACHINE, kCmdKey, "CmdLine", line);
    }
    // The runtime stand-in, installed; returns the path Windows Installer gives.
    std::string InstallEnglishRuntime()
    {
        EXPECT_TRUE(InstallRuntime("0409"));
        runtimeInstalled_ = true;
        std::string path = GetAccessRuntimeLocation(0);
        // Deleting the recorded command line means RecordedCommandLine later shows only this
        // test's launch.
        DeleteFileA((path + ".cmdline.txt").c_str());
        return path;
    }
    // A folder holding a stand-in MSACCESS.EXE, registered as a full version.
    std::string FullAccess(int version)
    {
        std::string folder = MakeTempFolder(version == 14 ? "qmfull14_" : "qmfull15_");
        folders_.push_back(folder);
        EXPECT_TRUE(CopyStandIn("MSACCESS.EXE", folder, "MSACCESS.EXE"));
        EXPECT_TRUE(CopyStandIn("MSACC.OLB", folder, "MSACC.OLB"));
        RegisterFullAccess(version, folder.c_str());
        // The folder is upper-cased in place to match how the logged "Full found" and preparation
        // lines are expected to show it.
        CharUpperA(&folder[0]);
        return folder;
    }
    std::string Folder(const char* prefix)
    {
        folders_.push_back(MakeTempFolder(prefix));
        return folders_.back();
    }

    std::vector<std::string> folders_;
    bool runtimeInstalled_ = false;
    std::string args_;
};

TEST_F(LaunchTest, MaintenanceModesExitWithoutStartingAnything)
{
    std::string runtime = InstallEnglishRuntime();
    ASSERT_FALSE(runtime.empty());
    struct Case {
        std::string arguments;
        Lines body;
    } cases[] = {
        {"-LOGGING -CAPTURE -RESTORE \"C:\\Data\\db.accdb\"", {"-capture", "Exiting Ambrel"}},
        {"-LOGGING -RESTORE", {"-restore", "Exiting Ambrel"}},
        {"-LOGGING -TRUSTEDFOLDER=\"C:\\My Data\" \"C:\\My Data\\db.accdb\"",
         {"2007 or 2010 or 2013 - setting trusted folder location to: C:\\My Data",
          "SetTrustedFolderLocation: Software\\Microsoft\\Office\\14.0\\Access\\Security\\"
          "Trusted Locations",
          "Exiting Ambrel"}},
        {"-LOGGING -OPENKEYS -NOPROGRESS x", {"-openkeys", "Exiting Ambrel"}},
    };
    // Each maintenance mode logs its own lines and then "Exiting Ambrel". The runtime's recorded
    // command line stays empty across all four cases.
    for (const Case& c : cases) {
        DeleteLogFile();
        AmbrelRun run = RunAmbrelExe(c.arguments);
        EXPECT_TRUE(run.ended) << c.arguments;
        EXPECT_EQ(run.exitCode, 0u) << c.arguments;
        ExpectLog(Framed(c.arguments, c.body));
    }
    EXPECT_EQ(RecordedCommandLine(runtime), "");
}

TEST_F(LaunchTest, RuntimeIsPreferredToFullAccess2013)
{
    std::string runtime = InstallEnglishRuntime();
    ASSERT_FALSE(runtime.empty());
    std::string full2013 = FullAccess(15);
    // The registry line holds a %USERNAME% placeholder. The log must show it unexpanded, while
    // Access must receive it expanded.
    SetRegistryCommandLine("/runtime \"C:\\Users\\%USERNAME%\\db.accdb\"");
    char user[256] = "";
    GetEnvironmentVariableA("USERNAME", user, sizeof user);

    // -CMD names the registry key. The remaining argument "/excl" is added after the registry
    // line, giving the cmdLine checked below.
    std::string args = std::string("-LOGGING -WAIT=100 -CMD=\"") + kCmdKey + "\" /excl";
    AmbrelRun run = RunAmbrelExe(args);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0u);

    std::string cmdLine = "/runtime \"C:\\Users\\%USERNAME%\\db.accdb\" /excl";
    // The runtime folder is the path up to its last backslash, upper-cased like the logged
    // "Setting strAccess2010Path" line.
    std::string runtimeFolder = runtime.substr(0, runtime.rfind('\\'));
    CharUpperA(&runtimeFolder[0]);
    ExpectLog(Framed(args, Concat({{"Have cmdline from registry: /runtime \"C:\\Users\\%USERNAME%\\db.accdb\"",
                                    "ParsedCmdLine: /excl", ".mdb default: ",
                                    "Start of GetFullAccessLocations",
                                    "Access 2013 Full found: " + full2013},
                                   EnglishRuntime(runtime),
                                   {"The Access 2010 runtime was found!",
                                    "Setting strAccess2010Path to runtime path: " + runtimeFolder},
                                   kSaving, Prepared(runtimeFolder, "c:\\users\\%username%"),
                                   LaunchLines(runtime, cmdLine)})));

    // Access got the placeholders expanded.
    std::string received = RecordedCommandLine(runtime);
    std::string expanded = std::string("/runtime \"C:\\Users\\") + user + "\\db.accdb\" /excl";
    // Only the tail is compared because Access's command line starts with its own program path.
    // The extra character allows for the blank in front.
    EXPECT_EQ(received.substr(received.size() - expanded.size() - 1), " " + expanded) << received;
    // The registered full 2013 was not started, so the runtime was chosen over it.
    EXPECT_EQ(RecordedCommandLine(full2013 + "\\MSACCESS.EXE"), "");
}

TEST_F(LaunchTest, BadInputStillLaunchesWithWhatIsUsable)
{
    std::string runtime = InstallEnglishRuntime();
    ASSERT_FALSE(runtime.empty());
    // A 5000-character CmdLine value is too long to use, as OverLongOrNonTextValueIsNotUsed shows,
    // so -CMD pointing at it adds nothing.
    SetRegistryCommandLine(std::string(5000, 'c'));
    std::string manyOptions;
    // 200 options, alternating between "-WAIT=50 " and "-min ".
    for (int i = 0; i < 200; ++i)
        manyOptions += i % 2 ? "-min " : "-WAIT=50 ";

    // In each case only the end of Access's command line is checked. The -VALUE case has an
    // unclosed quote, and Access must get no arguments at all, so its line ends with the quote
    // that closes its own program path.
    struct Case {
        std::string arguments;
        const char* received;  // the end of Access's command line
    } cases[] = {
        {"-WAIT=50 -CMD=\"" + std::string(5000, 'K') + "\" db.accdb", " db.accdb"},
        {std::string("-WAIT=50 -CMD=\"") + kCmdKey + "\" db.accdb", " db.accdb"},
        {manyOptions + "db.accdb", " db.accdb"},
        {"-WAIT=50 -VALUE=\"CmdLine db.accdb", "MSACCESS.EXE\""},  // no arguments
    };
    for (const Case& c : cases) {
        DeleteFileA((runtime + ".cmdline.txt").c_str());
        AmbrelRun run = RunAmbrelExe(c.arguments);
        EXPECT_TRUE(run.ended) << c.arguments.substr(0, 40);
        EXPECT_EQ(run.exitCode, 0u) << c.arguments.substr(0, 40);
        std::string received = RecordedCommandLine(runtime);
        std::string tail = c.received;
        EXPECT_TRUE(received.size() >= tail.size() &&
                    received.compare(received.size() - tail.size(), tail.size(), tail) == 0)
            << c.arguments.substr(0, 40) << ": " << received;
        // The fake Access from one case is ended before the next, so each RecordedCommandLine
        // comes from a fresh start.
        EndStandIns();
    }
}

TEST_F(LaunchTest, AccessWindowShowMode)
{
    std::string runtime = InstallEnglishRuntime();
    ASSERT_FALSE(runtime.empty());
    // The fake Access writes the show value it received to the .show.txt file. "-NORMAL -MIN"
    // gives the same value as "-MIN" alone.
    const struct {
        const char* options;
        const char* shown;
    } cases[] = {{"", "3"}, {"-MIN ", "2"}, {"-NORMAL ", "1"}, {"-NORMAL -MIN ", "2"}};
    for (const auto& c : cases) {
        DeleteFileA((runtime + ".show.txt").c_str());
        RunAmbrelExe(std::string(c.options) + "-WAIT=50 /standin:stay=100");
        std::string shown;
        ReadWholeFile(runtime + ".show.txt", shown);
        EXPECT_EQ(shown, c.shown) << c.options;
    }
}

// Started by the test below on a Wine that reports Windows NT 4.
QUILL_CHILD(OpenKeysOnNt4)
{
    // This body runs in a child process started by RunChild, so the changed Windows version
    // reported by Wine affects only that child.
    return RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING -OPENKEYS");
}

TEST_F(LaunchTest, OpenKeysRunsNothingOnMajorVersion4)
{
    SetWineVersion("nt40");
    int result = RunChild("OpenKeysOnNt4");
    // The version is reset right after the child ends, before any check can stop the test.
    SetWineVersion(nullptr);
    EXPECT_EQ(result, 0);
    // Unlike -OPENKEYS in MaintenanceModesExitWithoutStartingAnything, no "-openkeys" line is
    // logged here: only the exit line.
    ExpectLog(Framed("-LOGGING -OPENKEYS", {"Exiting Ambrel"}));
}

const char kNoAccessText[] =
    "Unable to find the Access 2010 runtime.\nThe most likely cause is that the 2010 Runtime "
    "installer failed to install properly.";

// The user's and the machine's registry as text, for before-and-after checks.
std::string RegistryText(const std::string& folder, const char* name)
{
    std::string text, all;
    // Each root is exported to the same file name, which "/y" lets reg overwrite. The three texts
    // are joined in a fixed order, so before and after compare like for like.
    for (const char* root : {"HKCU", "HKLM\\Software", "HKCR"}) {
        std::string file = folder + "\\" + name + ".reg";
        DWORD code = 1;
        EXPECT_TRUE(RunProcess(std::string("reg export ") + root + " \"" + file + "\" /y", 60000,
                               &code));
        EXPECT_TRUE(ReadWholeFile(file, text)) << root;
        all += text;
    }
    return all;
}

TEST_F(LaunchTest, NoAccessWarnsAndChangesNothing)
{
    std::string folder = Folder("qmreg");
    std::string before = RegistryText(folder, "before");
    // More than 10000 characters shows the exports actually produced registry text.
    ASSERT_GT(before.size(), 10000u);
    std::string args = "-LOGGING \"C:\\Data\\db.accdb\"";
    AmbrelRun run = RunAmbrelExe(args, true);
    // EXPECT_TRUE on the comparison keeps a failure from printing both large exports.
    EXPECT_TRUE(RegistryText(folder, "after") == before) << "the registry was changed";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxAnswered);
    EXPECT_EQ(run.box.caption, "Ambrel Warning");
    EXPECT_NE(run.box.text.find("Unable to find the Access 2010 runtime."), std::string::npos)
        << run.box.text;
    ExpectLog(Framed(args, Concat({{".mdb default: ", "Start of GetFullAccessLocations"},
                                   kNoRuntime, {"Don't have runtime, so trying full version"}})));
}

TEST_F(LaunchTest, OlderLauncherBesideTheSecurityFile)
{
    std::string runtime = InstallEnglishRuntime();
    ASSERT_FALSE(runtime.empty());
    std::string withHoist = Folder("qmhoist");
    // hoist32.exe placed beside the .mdw file is started in place of Access, with the security
    // file path as its logged command line.
    ASSERT_TRUE(CopyStandIn("hoist32.exe", withHoist, "hoist32.exe"));
    std::string hoist = withHoist + "\\hoist32.exe";
    std::string secFile = withHoist + "\\Sec Group.mdw";

    std::string runtimeFolder = runtime.substr(0, runtime.rfind('\\'));
    CharUpperA(&runtimeFolder[0]);
    std::string args = "-LOGGING -WAIT=50 -SECFILE=\"" + secFile + "\" /runtime db.accdb";
    RunAmbrelExe(args);
    ExpectLog(Framed(args, Concat({{".mdb default: ", "Start of GetFullAccessLocations"},
                                   EnglishRuntime(runtime),
                                   {"The Access 2010 runtime was found!", "Setting strAccess2010Path*"},
                                   kSaving, Prepared(runtimeFolder),
                                   {"Launching with Hoist32.exe", hoist},
                                   LaunchLines(hoist, secFile)})));
    std::string received = RecordedCommandLine(hoist);
    // The hoist program must receive the security file path as its final argument, and the runtime
    // must receive nothing.
    EXPECT_EQ(received.substr(received.size() - secFile.size() - 1), " " + secFile) << received;
    EXPECT_EQ(RecordedCommandLine(runtime), "");

    // Without hoist32.exe beside it, Access itself is started as usual.
    DeleteLogFile();
    ForgetPreparation();
    std::string withoutHoist = Folder("qmnohoist");
    // With no hoist32.exe in the security file's folder, "Launching with Hoist32.exe" is still
    // logged, but the runtime is started with just "db.accdb".
    args = "-LOGGING -WAIT=50 -SECFILE=\"" + withoutHoist + "\\s.mdw\" db.accdb";
    RunAmbrelExe(args);
    ExpectLog(Framed(args, Concat({{".mdb default: ", "Start of GetFullAccessLocations"},
                                   EnglishRuntime(runtime),
                                   {"The Access 2010 runtime was found!", "Setting strAccess2010Path*"},
                                   kSaving, Prepared(runtimeFolder), {"Launching with Hoist32.exe"},
                                   LaunchLines(runtime, "db.accdb")})));
}

TEST_F(LaunchTest, WaitingForAccessToClose)
{
    std::string runtime = InstallEnglishRuntime();
    ASSERT_FALSE(runtime.empty());

    // Without the option the launcher ends while Access still runs.
    std::string runtimeFolder = runtime.substr(0, runtime.rfind('\\'));
    CharUpperA(&runtimeFolder[0]);
    // /standin:stay=3000 keeps the fake Access running for 3000 ms. Without -WAITFORACCESSTOCLOSE
    // the launcher has already ended while Access still runs.
    AmbrelRun run = RunAmbrelExe("-WAIT=50 /standin:stay=3000");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(IsAccessRunning(), 1);
    EndStandIns();
    ForgetPreparation();

    // With it the registry is put back while Access still runs, and the
    // launcher ends only after Access.
    args_ = "-LOGGING -WAITFORACCESSTOCLOSE -WAIT=50 /standin:stay=3000";
    HANDLE launcher = StartProcess("\"" + WinPath(AMBREL_EXE) + "\" " + args_);
    ASSERT_NE(launcher, nullptr);
    Lines early;
    // The loop polls for up to 500 × 20 ms = 10 s until the restore line appears in the log.
    for (int i = 0; i < 500; ++i) {
        early = LogFileLines();
        if (std::find(early.begin(), early.end(), "Restoring registry keys") != early.end())
            break;
        Sleep(20);
    }
    // Still running after the log was read, so running while it was read.
    EXPECT_EQ(IsAccessRunning(), 1);
    EXPECT_EQ(WaitForSingleObject(launcher, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_FALSE(early.empty());
    // When the restore line is the last one, "Exiting application" has not yet been written while
    // Access runs, so the launcher is still waiting.
    EXPECT_EQ(early.back(), "Restoring registry keys");
    EXPECT_EQ(WaitForSingleObject(launcher, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(launcher);
    EXPECT_EQ(IsAccessRunning(), 0);
    ExpectLog(Framed(args_, Concat({{".mdb default: ", "Start of GetFullAccessLocations"},
                                    EnglishRuntime(runtime),
                                    {"The Access 2010 runtime was found!",
                                     "Setting strAccess2010Path*"},
                                    kSaving, Prepared(runtimeFolder),
                                    LaunchLines(runtime, "/standin:stay=3000")})));
    DeleteLogFile();
    ForgetPreparation();

    // An Access that ends before its window stops the wait at once.
    args_ = "-LOGGING -WAITFORACCESSTOCLOSE /standin:exit";
    run = RunAmbrelExe(args_);
    EXPECT_TRUE(run.ended);
    EXPECT_LT(run.elapsedMs, 8000u);
    ExpectLog(Framed(args_, Concat({{".mdb default: ", "Start of GetFullAccessLocations"},
                                    EnglishRuntime(runtime),
                                    {"The Access 2010 runtime was found!",
                                     "Setting strAccess2010Path*"},
                                    kSaving, Prepared(runtimeFolder),
                                    LaunchLines(runtime, "/standin:exit", kNoWindow)})));
}

// In-process runs: message texts exactly, and the one-second polls shortened.
struct SeenBox {
    // ownerClass stays empty when a box has no owner window.
    HWND owner;
    std::string text, caption, ownerClass;
    UINT style;
};
std::vector<SeenBox> g_boxes;
bool g_endAccessOnBox = false;

int WINAPI RecordedMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    char ownerClass[64] = "";
    if (owner != nullptr)
        GetClassNameA(owner, ownerClass, sizeof ownerClass);
    g_boxes.push_back({owner, text, caption, ownerClass, style});
    // When enabled, the fake Access is ended at the second box, so the -RESTORE prompt loop stops
    // after exactly two boxes.
    if (g_endAccessOnBox && g_boxes.size() == 2)
        EndStandIns();
    return IDOK;
}

decltype(&Sleep) g_realSleep = nullptr;
int g_sleeps = 0;
void WINAPI ShortSleep(DWORD ms)
{
    ++g_sleeps;
    // Every Sleep call is counted, whatever its length. Only exactly 1000 ms is cut to 10 ms.
    g_realSleep(ms == 1000 ? 10 : ms);
}

TEST_F(LaunchTest, MessagesInProcess)
{
    ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordedMessageBox));
    ASSERT_TRUE(box.Installed());
    g_boxes.clear();
    g_endAccessOnBox = false;

    // An empty command line gives "Invalid Command line" with caption "Ambrel". A database with no
    // Access installed gives the no-runtime warning.
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), ""), 0);
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "db.accdb"), 0);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].owner, nullptr);
    EXPECT_EQ(g_boxes[0].text, "Invalid Command line");
    EXPECT_EQ(g_boxes[0].caption, "Ambrel");
    EXPECT_EQ(g_boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(g_boxes[1].owner, nullptr);
    EXPECT_EQ(g_boxes[1].text, kNoAccessText);
    EXPECT_EQ(g_boxes[1].caption, "Ambrel Warning");
    EXPECT_EQ(g_boxes[1].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));

    // Restore mode asks again for as long as Access runs.
    std::string folder = Folder("qmrunning");
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder, "MSACCESS.EXE"));
    HANDLE access = StartProcess("\"" + folder + "\\MSACCESS.EXE\"");
    ASSERT_NE(access, nullptr);
    // The loop waits up to 100 × 20 ms for the fake Access to count as running. Closing the handle
    // does not end that process.
    for (int i = 0; i < 100 && !IsAccessRunning(); ++i)
        Sleep(20);
    CloseHandle(access);
    g_boxes.clear();
    g_endAccessOnBox = true;
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-RESTORE"), 0);
    ASSERT_EQ(g_boxes.size(), 2u);
    for (const SeenBox& seen : g_boxes) {
        EXPECT_EQ(seen.ownerClass, "AmbrelClass");
        EXPECT_EQ(seen.text, "Please close down Access and then click OK to continue.");
        EXPECT_EQ(seen.caption, "MSAccess is running");
        EXPECT_EQ(seen.style, static_cast<UINT>(MB_OK));
    }
}

// Windows Installer itself checks the file, so a runtime path whose file is
// gone is scripted through the run-time bind of msi.dll.
UINT WINAPI MissingRuntimePath(LPCSTR product, LPCSTR, LPSTR path, DWORD* size)
{
    // Any other product is answered with -1 cast to UINT. The path uses the "C?" drive form, and
    // the log below shows it turned into "C:".
    if (lstrcmpA(product, "{90140000-001C-0409-0000-0000000FF1CE}") != 0)
        return static_cast<UINT>(-1);
    lstrcpynA(path, "C?\\Gone\\Office14\\MSACCESS.EXE", *size);
    return 3;
}

TEST_F(LaunchTest, RuntimeWhoseFileIsMissing)
{
    ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordedMessageBox));
    ScriptedComponentPath msi(MissingRuntimePath);
    ASSERT_TRUE(msi.Installed());
    g_boxes.clear();
    g_endAccessOnBox = false;

    // -LANG=1033 limits the search to code 0409, as the single TriedCodes entry shows.
    std::string args = "-LOGGING -LANG=1033 x.accdb";
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), args.c_str()), 0);
    std::string path = "C:\\Gone\\Office14\\MSACCESS.EXE";
    ExpectLog(Framed(args, Concat({{".mdb default: ", "Start of GetFullAccessLocations",
                                    "Beginning of GetAccessRuntimeLocation for Access 2010"},
                                   TriedCodes({"0409"}),
                                   {"Found runtime!", "C?\\Gone\\Office14\\MSACCESS.EXE",
                                    "End of GetAccessRuntimeLocation for Access 2010",
                                    "\t\tRuntime location: " + path,
                                    path + " does not exist.  Will try full version instead!",
                                    "Don't have runtime, so trying full version"}})));
    // The missing file is logged, the full version is tried, and one no-Access warning follows.
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "Ambrel Warning");
    EXPECT_EQ(g_boxes[0].text, kNoAccessText);
}

// Starts of a full Access: which version is chosen, the command line it
// gets and how the wait for its window ends.
TEST_F(LaunchTest, FullAccessStarts)
{
    const std::string local = GetLocalAppDataFolderForTest();
    // Example: -WINDOWSPROFILE puts "/runtime" and the database's lower-cased file name inside the
    // local application data folder in front of the original arguments.
    const std::string rewritten =
        "/runtime \"" + local + "\\books.accdb\" /runtime \"C:\\Data\\Books.accdb\"";
    struct Case {
        const char* what;
        std::vector<int> versions;  // registered with a stand-in Access, in this order
        bool notAProgram;           // the 2010 registration's MSACCESS.EXE is not a program
        std::string arguments;
        Lines before;  // logged before the search for Access
        int year;      // the version started
        std::string commandLine, dbFolder;
        Outcome outcome;
        int sleeps;  // run in this process with the one-second polls counted; 0: as a program
    } cases[] = {
        {"2010 before 2013", {14, 15}, false, "-LOGGING -WAIT=50 \"C:\\Data\\db.accdb\"", {},
         2010, "\"C:\\Data\\db.accdb\"", "c:\\data", kFound, 0},
        {"only 2013, profile rewrite", {15}, false,
         "-LOGGING -WAIT=50 -WINDOWSPROFILE /runtime \"C:\\Data\\Books.accdb\"",
         {"******* bWindowsProfile = TRUE", rewritten, "strAccessCmdLine changed to: " + rewritten},
         2013, rewritten, AsciiLower(local), kFound, 0},
        {"a program that does not start counts as timed out", {14}, true, "-LOGGING db.accdb", {},
         2010, "db.accdb", "", kNotStarted, 0},
        {"a child OMain window is not Access's", {14}, false, "-LOGGING /standin:child", {}, 2010,
         "/standin:child", "", kNoWindow, 60},
    };
    // Each case resets registrations, preparation keys, the log and any running fake Access, so
    // cases do not depend on their order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndStandIns();
        for (int version : {14, 15})
            RegisterFullAccess(version, nullptr);
        ForgetPreparation();
        DeleteLogFile();

        Lines found;
        std::string chosen;
        for (int version : c.versions) {
            std::string folder;
            // For version 14 in this case, MSACCESS.EXE is a text file, so starting it fails and
            // the log takes the kNotStarted form.
            if (c.notAProgram && version == 14) {
                folder = Folder("qmbroken");
                ASSERT_TRUE(WriteWholeFile(folder + "\\MSACCESS.EXE", "not a program"));
                ASSERT_TRUE(CopyStandIn("MSACC.OLB", folder, "MSACC.OLB"));
                RegisterFullAccess(version, folder.c_str());
                CharUpperA(&folder[0]);
            } else {
                folder = FullAccess(version);
            }
            const char* year = version == 14 ? "2010" : "2013";
            found.push_back(std::string("Access ") + year + " Full found: " + folder);
            // The first registered folder whose year matches c.year is the one expected to start.
            if (std::to_string(c.year) == year && chosen.empty())
                chosen = folder;
        }
        // The program name is expected in lower case after the upper-cased folder.
        const std::string program = chosen + "\\msaccess.exe";

        // The child-window case expects exactly 60 Sleep calls in the whole run. The hook shortens
        // each one-second poll, so the time-out comes quickly.
        if (c.sleeps > 0) {
            ImportHook sleep("kernel32.dll", "Sleep", reinterpret_cast<void*>(ShortSleep));
            ASSERT_TRUE(sleep.Installed());
            g_realSleep = sleep.Original<decltype(&Sleep)>();
            g_sleeps = 0;
            EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), c.arguments.c_str()), 0);
            EXPECT_EQ(g_sleeps, c.sleeps);
        } else {
            EXPECT_TRUE(RunAmbrelExe(c.arguments).ended);
        }
        ExpectLog(Framed(c.arguments,
                         Concat({c.before,
                                 {".mdb default: ", "Start of GetFullAccessLocations"},
                                 found,
                                 kNoRuntime,
                                 {"Don't have runtime, so trying full version",
                                  "Will use full version of " + std::to_string(c.year) + ": " +
                                      program},
                                 kSaving,
                                 Prepared(chosen, c.dbFolder, c.year),
                                 LaunchLines(program, c.commandLine, c.outcome)})));
        // Only a found window proves Access ran, so only then is its received command line checked
        // for a blank followed by the expected arguments.
        if (c.outcome == kFound) {
            std::string received = RecordedCommandLine(program);
            EXPECT_NE(received.find(" " + c.commandLine), std::string::npos) << received;
        }
    }
}

}  // namespace

namespace {

const char kPrintCommand[] = "htmlfile\\shell\\Print\\command";
const char kMdbIcon[] = "Access.MDBFile\\DefaultIcon";
const char kCurVerKey[] = "Access.Application\\CurVer";
const char kOfficeCommonKey[] = "SOFTWARE\\Microsoft\\Office\\Common";

TEST_F(LaunchTest, ExpandableTextsKeepTheirTypeThroughCaptureRestoreAndALaunch)
{
    KeptRegistryValues kept;
    kept.Add(HKEY_CLASSES_ROOT, kPrintCommand, "");
    kept.Add(HKEY_CLASSES_ROOT, kMdbIcon, "");
    // Both values are REG_EXPAND_SZ with unexpanded placeholders. Comparing whole RegValues checks
    // that both the type and the text come back unchanged.
    const RegValue print =
        TextValue("rundll32.exe %windir%\\system32\\mshtml.dll,PrintHTML \"%1\"", REG_EXPAND_SZ);
    const RegValue icon =
        TextValue("%ProgramFiles%\\Microsoft Office\\Office14\\MSACCESS.EXE,1", REG_EXPAND_SZ);
    WriteRegValue(HKEY_CLASSES_ROOT, kPrintCommand, "", print);
    WriteRegValue(HKEY_CLASSES_ROOT, kMdbIcon, "", icon);

    // -CAPTURE saves the values, which are then overwritten. -RESTORE must put back the captured
    // originals.
    EXPECT_TRUE(RunAmbrelExe("-CAPTURE").ended);
    WriteRegValue(HKEY_CLASSES_ROOT, kPrintCommand, "", TextValue("overwritten"));
    WriteRegValue(HKEY_CLASSES_ROOT, kMdbIcon, "", TextValue("overwritten"));
    EXPECT_TRUE(RunAmbrelExe("-RESTORE").ended);
    EXPECT_EQ(ReadRegValue(HKEY_CLASSES_ROOT, kPrintCommand, ""), print) << "-CAPTURE, -RESTORE";
    EXPECT_EQ(ReadRegValue(HKEY_CLASSES_ROOT, kMdbIcon, ""), icon) << "-CAPTURE, -RESTORE";

    // A launch writes every captured value back.
    FullAccess(14);
    EXPECT_TRUE(RunAmbrelExe("-WAIT=50 \"C:\\Data\\db.accdb\"").ended);
    EXPECT_EQ(ReadRegValue(HKEY_CLASSES_ROOT, kPrintCommand, ""), print) << "launch";
    EXPECT_EQ(ReadRegValue(HKEY_CLASSES_ROOT, kMdbIcon, ""), icon) << "launch";
}

TEST_F(LaunchTest, TwoLaunchesCloseTogetherEndWithTheValuesOfBefore)
{
    KeptRegistryValues kept;
    kept.Add(HKEY_LOCAL_MACHINE, kOfficeCommonKey, "LastAccessInstall");
    FullAccess(14);
    // These non-default values stand before both launches, and both must hold again once both
    // launches have ended.
    const RegValue curVer = TextValue("Access.Application.12");
    const RegValue lastInstall = NumberValue(12);
    WriteRegValue(HKEY_CLASSES_ROOT, kCurVerKey, "", curVer);
    WriteRegValue(HKEY_LOCAL_MACHINE, kOfficeCommonKey, "LastAccessInstall", lastInstall);

    // The first launch holds the prepared values for its wait after Access's
    // window while the second one starts.
    std::string line = "\"" + WinPath(AMBREL_EXE) +
                       "\" -WAIT=1500 \"C:\\Data\\db.accdb\"";
    HANDLE first = StartProcess(line);
    ASSERT_NE(first, nullptr);
    // The second launch starts 100 ms after the first, while the first is still in its 1500 ms
    // -WAIT with the prepared values in place.
    Sleep(100);
    HANDLE second = StartProcess(line);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 30000), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);

    EXPECT_EQ(ReadRegValue(HKEY_CLASSES_ROOT, kCurVerKey, ""), curVer);
    EXPECT_EQ(ReadRegValue(HKEY_LOCAL_MACHINE, kOfficeCommonKey, "LastAccessInstall"), lastInstall);
}

}  // namespace
