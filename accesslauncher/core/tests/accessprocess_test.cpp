#include <gtest/gtest.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "core/accessprocess.h"
#include "core/launcherlog.h"
#include "launchlog_fixture.h"
#include "standin_fixture.h"
#include "importhook.h"
#include "process.h"

namespace {

typedef std::vector<std::string> Lines;

// The one-second polls, shortened and counted, also those made after the
// watched process had already ended.
int g_sleeps = 0;
// g_watched is set only while a wait runs. A poll counts as after the end when that handle is
// already signalled.
int g_sleepsAfterEnd = 0;
HANDLE g_watched = nullptr;
decltype(&Sleep) g_realSleep = nullptr;
void WINAPI ShortSleep(DWORD ms)
{
    ++g_sleeps;
    if (g_watched != nullptr && WaitForSingleObject(g_watched, 0) == WAIT_OBJECT_0)
        ++g_sleepsAfterEnd;
    // Only the 1000 ms poll is shortened to 20 ms, and other waits keep their length.
    g_realSleep(ms == 1000 ? 20 : ms);
}

// The calls seen by the two launch hooks, and the last command line passed to CreateProcessA.
struct LaunchCalls {
    int shell = 0;
    int createProcess = 0;
    std::string commandLine;
} g_calls;
decltype(&ShellExecuteExA) g_realShellExecuteEx = nullptr;
decltype(&CreateProcessA) g_realCreateProcess = nullptr;

BOOL WINAPI CountedShellExecuteEx(SHELLEXECUTEINFOA* info)
{
    ++g_calls.shell;
    return g_realShellExecuteEx(info);
}

BOOL WINAPI CountedCreateProcess(LPCSTR app, LPSTR line, LPSECURITY_ATTRIBUTES pa,
                                 LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD flags, LPVOID env,
                                 LPCSTR dir, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info)
{
    ++g_calls.createProcess;
    // A null command line is recorded as the text (null) instead of being read.
    g_calls.commandLine = line != nullptr ? line : "(null)";
    return g_realCreateProcess(app, line, pa, ta, inherit, flags, env, dir, startup, info);
}

class AccessProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTempFolder("qmproc");
        ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder_, "MSACCESS.EXE"));
        exe_ = folder_ + "\\MSACCESS.EXE";
    }
    void TearDown() override
    {
        EndStandIns();
        RemoveFolderTree(folder_);
    }
    std::string folder_, exe_;
};

TEST_F(AccessProcess, ShellStartFromVistaOnAndItsFailures)
{
    ImportHook shell("shell32.dll", "ShellExecuteExA",
                     reinterpret_cast<void*>(CountedShellExecuteEx));
    ImportHook create("kernel32.dll", "CreateProcessA",
                      reinterpret_cast<void*>(CountedCreateProcess));
    ASSERT_TRUE(shell.Installed());
    ASSERT_TRUE(create.Installed());
    // The wrappers forward to these saved originals, so the real start still happens.
    g_realShellExecuteEx = shell.Original<decltype(&ShellExecuteExA)>();
    g_realCreateProcess = create.Original<decltype(&CreateProcessA)>();
    g_calls = LaunchCalls();

    OsKind os;
    ASSERT_TRUE(os.isVistaOrLater);
    HANDLE process = INVALID_HANDLE_VALUE;
    // On Vista or later, a first argument of 1 must start through ShellExecuteExA alone. The
    // handle it returns must belong to the returned process id.
    DWORD id = LaunchProgram(1, os, exe_.c_str(), "/standin:exit \"C:\\A b\\c.accdb\"", &process);
    ASSERT_NE(id, 0u);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(GetProcessId(process), id);
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    CloseHandle(process);
    EXPECT_EQ(g_calls.shell, 1);
    EXPECT_EQ(g_calls.createProcess, 0);
    std::string received = RecordedCommandLine(exe_);
    EXPECT_NE(received.find(" /standin:exit \"C:\\A b\\c.accdb\""), std::string::npos) << received;

    process = INVALID_HANDLE_VALUE;
    // Setting INVALID_HANDLE_VALUE first shows that a failed launch writes nullptr to the handle,
    // both for a missing file and for a null path.
    EXPECT_EQ(LaunchProgram(3, os, (folder_ + "\\missing.exe").c_str(), "", &process), 0u);
    EXPECT_EQ(process, nullptr);
    process = INVALID_HANDLE_VALUE;
    EXPECT_EQ(LaunchProgram(3, os, nullptr, "", &process), 0u);
    EXPECT_EQ(process, nullptr);
}

// Started by the test below on a Wine that reports Windows XP.
QUILL_CHILD(LaunchOnXp)
{
    // Exit code 10 means the version setting did not take, each of 20 to 60 names the step that
    // failed, and 0 means all passed.
    OsKind os;
    if (os.isVistaOrLater)
        return 10;
    ImportHook shell("shell32.dll", "ShellExecuteExA",
                     reinterpret_cast<void*>(CountedShellExecuteEx));
    ImportHook create("kernel32.dll", "CreateProcessA",
                      reinterpret_cast<void*>(CountedCreateProcess));
    g_realShellExecuteEx = shell.Original<decltype(&ShellExecuteExA)>();
    g_realCreateProcess = create.Original<decltype(&CreateProcessA)>();
    std::string exe = argv[0];
    // The program path is always quoted. A space and the arguments follow when arguments are
    // given, so an empty string leaves a trailing space and null leaves none.
    const std::string expected[] = {"\"" + exe + "\" /standin:exit \"C:\\d b.accdb\"",
                                    "\"" + exe + "\" ", "\"" + exe + "\""};
    const char* args[] = {"/standin:exit \"C:\\d b.accdb\"", "", nullptr};
    for (int i = 0; i < 3; ++i) {
        HANDLE process = nullptr;
        DWORD id = LaunchProgram(2, os, exe.c_str(), args[i], &process);
        if (id == 0 || process == nullptr)
            return 20 + i;
        if (g_calls.commandLine != expected[i])
            return 30 + i;
        // Only the first case passes /standin:exit, so only it is awaited; TerminateProcess ends
        // the others.
        if (i == 0 && WaitForSingleObject(process, 10000) != WAIT_OBJECT_0)
            return 40;
        TerminateProcess(process, 0);
        CloseHandle(process);
        if (i == 0 && RecordedCommandLine(exe) != expected[0])
            return 50;
    }
    // All three launches must have gone through CreateProcessA and none through the shell.
    return g_calls.shell == 0 && g_calls.createProcess == 3 ? 0 : 60;
}

TEST_F(AccessProcess, CreateProcessWithQuotedPathOnWindowsXp)
{
    // The version is set only around RunChild and reset afterwards, so later tests see the usual
    // setting.
    SetWineVersion("winxp");
    int result = RunChild("LaunchOnXp", "\"" + exe_ + "\"");
    SetWineVersion(nullptr);
    EXPECT_EQ(result, 0);
}

struct WaitCase {
    const char* switches;
    int waitMs;
    bool found;
    bool endedByThen;  // the stand-in has exited when the wait returns
    DWORD maxMs;       // how long the whole wait may take
};

TEST_F(AccessProcess, MainWindowWait)
{
    // An "OMain" window of this process must not count for the stand-in.
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "OMain";
    RegisterClassA(&windowClass);
    HWND decoy = CreateWindowA("OMain", "decoy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(decoy, nullptr);

    // With Sleep hooked, each one-second poll takes 20 ms, so the 60 polls of a timeout take about
    // 1.2 s.
    ImportHook sleep("kernel32.dll", "Sleep", reinterpret_cast<void*>(ShortSleep));
    ASSERT_TRUE(sleep.Installed());
    g_realSleep = sleep.Original<decltype(&Sleep)>();

    // Polls are shortened to 20 ms, so even the full 60 end within a few seconds.
    const WaitCase cases[] = {
        {"/standin:stay=300", 0, true, true, 10000},          // waits until Access exits
        {"/standin:stay=20000", 300, true, false, 5000},      // or until waitMs has passed
        {"/standin:lower /standin:stay=20000", 50, true, false, 5000},
        {"/standin:exit", 0, false, true, 5000},              // stops once Access is gone
        {"/standin:child", 0, false, false, 10000},
        {"/standin:nowindow", 0, false, false, 10000},
    };
    OsKind os;
    for (const WaitCase& c : cases) {
        HANDLE process = nullptr;
        DWORD id = LaunchProgram(1, os, exe_.c_str(), c.switches, &process);
        ASSERT_NE(id, 0u) << c.switches;
        // Let the stand-in make its windows first.
        if (!c.found && !c.endedByThen) {
            ASSERT_EQ(WaitForInputIdle(process, 30000), 0u) << c.switches;
        }
        g_sleeps = 0;
        g_sleepsAfterEnd = 0;
        // Set only after the launch, so ShortSleep counts post-exit polls during the wait itself.
        g_watched = process;
        bool found = false;
        DWORD elapsed = 0;
        Lines lines = LoggedLines([&] {
            DWORD start = GetTickCount();
            found = WaitForAccessMainWindow(id, process, c.waitMs);
            elapsed = GetTickCount() - start;
        });
        g_watched = nullptr;
        EXPECT_EQ(found, c.found) << c.switches;
        EXPECT_EQ(WaitForSingleObject(process, 0) == WAIT_OBJECT_0, c.endedByThen) << c.switches;
        // The wait never returns before waitMs, even when the window appeared earlier, as in the
        // case that stays 20000 ms with waitMs 300.
        EXPECT_GE(elapsed, static_cast<DWORD>(c.waitMs)) << c.switches;
        EXPECT_LT(elapsed, c.maxMs) << c.switches;
        // No wait makes more than 60 polls.
        EXPECT_LE(g_sleeps, 60) << c.switches;
        if (!c.found && c.endedByThen) {
            // At most the poll that was under way when it ended.
            EXPECT_LE(g_sleepsAfterEnd, 1) << c.switches;
        } else if (!c.found) {
            EXPECT_EQ(g_sleeps, 60) << c.switches;
        }
        // Each wait logs exactly one line, and that line names the outcome.
        EXPECT_EQ(lines, Lines{c.found ? "Found main Access window - shutting down"
                                       : "Timed Out - main Access window not found!"})
            << c.switches;
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
    DestroyWindow(decoy);
}

// Tries condition up to 200 times, 25 ms apart, about five seconds in all, and returns true as
// soon as it holds.
bool WaitUntil(bool (*condition)(DWORD), DWORD id)
{
    for (int i = 0; i < 200; ++i) {
        if (condition(id))
            return true;
        Sleep(25);
    }
    return false;
}

TEST_F(AccessProcess, IsAccessRunningByExactModuleName)
{
    EndStandIns();
    EXPECT_EQ(IsAccessRunning(), 0);

    std::string lowerFolder = folder_ + "\\lower";
    CreateDirectoryA(lowerFolder.c_str(), nullptr);
    // A copy named in lower case: even once its main window exists, IsAccessRunning returns 0, so
    // the module name must match its case exactly.
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", lowerFolder, "msaccess.exe"));
    OsKind os;
    HANDLE lower = nullptr;
    DWORD lowerId = LaunchProgram(1, os, (lowerFolder + "\\msaccess.exe").c_str(), "", &lower);
    ASSERT_NE(lowerId, 0u);
    ASSERT_TRUE(WaitUntil([](DWORD id) { return FindAccessMainWindow(id) != nullptr; }, lowerId));
    EXPECT_EQ(IsAccessRunning(), 0);

    HANDLE upper = nullptr;
    DWORD upperId = LaunchProgram(1, os, exe_.c_str(), "", &upper);
    ASSERT_NE(upperId, 0u);
    ASSERT_TRUE(WaitUntil([](DWORD id) { return FindAccessMainWindow(id) != nullptr; }, upperId));
    // The copy named in upper case, MSACCESS.EXE, is the one that counts.
    EXPECT_EQ(IsAccessRunning(), 1);

    for (HANDLE process : {lower, upper}) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
    // Once both are ended, nothing counts as running again.
    EXPECT_EQ(IsAccessRunning(), 0);
}

}  // namespace
