/*
 * Runs the launcher both as the built executable and in this process through RunAmbrel, then
 * checks the log file it appends to on the desktop and how its window and worker thread start.
 * Import hooks replace MessageBoxA, CreateThread, SetTimer, CreateWindowExA and GetMessageA, so
 * tests can answer boxes, watch the moment the worker starts, and force failures. LogContents cuts
 * the log down to each section's frame, so these tests compare only the lines that every logging
 * run writes. Each test starts and ends with no log file and with g_loggingFlag cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/launcherlog.h"
#include "core/mainwindow.h"
#include "importhook.h"
#include "msgboxrobot.h"
#include "process.h"

namespace {

// The separator is 51 equals signs and CRLF. kEnd adds two empty lines, and its first match after
// a section's start marks where that section ends.
const std::string kSep = std::string(51, '=') + "\r\n";
const std::string kEnd = kSep + "\r\n\r\n";

std::string LogPath()
{
    return DesktopFolder() + "\\AmbrelLog.txt";
}

std::string Section(const std::string& commandLine)
{
    // The version text is fixed, so these tests must change whenever the launcher's version
    // changes.
    return kSep + "Ambrel_2010 version: 4.1.0.7\r\n" + "Command line: " + commandLine + "\r\n" +
           kEnd;
}

// The log with each section cut down to its framing: the separator, the
// version and command-line lines, and the closing separator and blank lines.
// What the launch itself logs between them is tested elsewhere.
std::string LogContents()
{
    std::string text;
    ReadWholeFile(LogPath(), text);
    std::string framing;
    size_t start = 0;
    while (start < text.size()) {
        // Text after the last kEnd is returned unchanged. A file that holds no section at all,
        // such as "left alone", comes back exactly as written.
        size_t end = text.find(kEnd, start);
        if (end == std::string::npos)
            return framing + text.substr(start);
        std::string section = text.substr(start, end - start);
        size_t headEnd = 0;
        // This keeps the first three CRLF-ended lines: separator, version and command line. If a
        // section has fewer than three, the whole section is kept.
        for (int i = 0; i < 3 && headEnd != std::string::npos; ++i) {
            headEnd = section.find("\r\n", headEnd);
            if (headEnd != std::string::npos)
                headEnd += 2;
        }
        framing += (headEnd == std::string::npos ? section : section.substr(0, headEnd)) + kEnd;
        start = end + kEnd.size();
    }
    return framing;
}

// Every run without Access ends with a warning box; answer it with OK.
int WINAPI AnsweredMessageBox(HWND, LPCSTR, LPCSTR, UINT)
{
    // This covers message boxes shown inside this process only. A child started by RunAmbrelExe
    // gets its boxes answered by RunAmbrelExe's polling instead.
    return IDOK;
}

class EntryTest : public ::testing::Test {
protected:
    // Because the hook is a member, every in-process RunAmbrel call in an EntryTest finds
    // MessageBoxA already replaced.
    EntryTest()
        : box_("user32.dll", "MessageBoxA", reinterpret_cast<void*>(AnsweredMessageBox))
    {
    }
    void SetUp() override { DeleteFileA(LogPath().c_str()); }
    void TearDown() override
    {
        // The flag is process-wide. Clearing it keeps one test's in-process -LOGGING run from
        // affecting the next test.
        g_loggingFlag = 0;
        DeleteFileA(LogPath().c_str());
    }
    // Runs the built program with exactly this text after the program name.
    static DWORD RunAmbrelExe(const std::string& arguments)
    {
        std::string line = "\"" + WinPath(AMBREL_EXE) + "\"";
        if (!arguments.empty())
            line += " " + arguments;
        HANDLE process = StartProcess(line);
        EXPECT_NE(process, nullptr) << arguments.substr(0, 80);
        if (process == nullptr)
            return 12345;
        DWORD id = GetProcessId(process);
        bool ended = false;
        // The loop polls for up to 600 × 50 ms = 30 s. On each pass it posts IDOK to any message
        // box the child shows, because the import hook does not reach another process.
        for (int i = 0; i < 600 && !ended; ++i) {
            ended = WaitForSingleObject(process, 50) == WAIT_OBJECT_0;
            if (HWND box = FindMessageBox(id))
                PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        EXPECT_TRUE(ended) << arguments.substr(0, 80);
        if (!ended)
            TerminateProcess(process, 259);
        DWORD code = 12345;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }
    ImportHook box_;
};

// The second run adds a second section and leaves the first one in place.
TEST_F(EntryTest, EachLoggingRunAppendsOneSection)
{
    EXPECT_EQ(RunAmbrelExe("-LOGGING"), 0u);
    EXPECT_EQ(LogContents(), Section("-LOGGING"));
    EXPECT_EQ(RunAmbrelExe("-LOGGING Books.accdb"), 0u);
    EXPECT_EQ(LogContents(), Section("-LOGGING") + Section("-LOGGING Books.accdb"));
}

TEST_F(EntryTest, WithoutLoggingNoFileIsTouched)
{
    // Without -LOGGING no log file is created, and an existing file keeps its contents.
    EXPECT_EQ(RunAmbrelExe("Books.accdb"), 0u);
    EXPECT_EQ(GetFileAttributesA(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_TRUE(WriteWholeFile(LogPath(), "left alone"));
    EXPECT_EQ(RunAmbrelExe(""), 0u);
    EXPECT_EQ(LogContents(), "left alone");
}

TEST_F(EntryTest, TypographicQuotesArriveStraightened)
{
    // Each of the two typographic quote bytes becomes a straight quote whichever side it stands
    // on. Here the closing byte before "x" and the opening byte after it give "\"x\"".
    EXPECT_EQ(RunAmbrelExe("-LOGGING -CMD=\x93SOFTWARE\\Key\x94 \x94x\x93"), 0u);
    EXPECT_EQ(LogContents(), Section("-LOGGING -CMD=\"SOFTWARE\\Key\" \"x\""));
}

TEST_F(EntryTest, BadCommandLinesEndWithExitCodeZero)
{
    // CreateProcess takes at most 32767 characters.
    EXPECT_EQ(RunAmbrelExe(std::string(32000, 'x')), 0u);
    // This line holds 6000 quote bytes and nothing else. It must still end with exit code 0.
    EXPECT_EQ(RunAmbrelExe(std::string(3000, '\x93') + std::string(3000, '\x94')), 0u);
    // The 30000-character argument is logged in full.
    EXPECT_EQ(RunAmbrelExe("-LOGGING " + std::string(30000, 'y')), 0u);
    EXPECT_EQ(LogContents(), Section("-LOGGING " + std::string(30000, 'y')));
}

TEST_F(EntryTest, VeryLongCommandLineInProcess)
{
    // 100000 bytes is over the CreateProcess limit, so this case runs in-process. Each quote byte
    // must arrive as '"' in the logged line.
    std::string line = "-LOGGING " + std::string(100000, '\x93');
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), line.c_str()), 0);
    EXPECT_EQ(LogContents(), Section("-LOGGING " + std::string(100000, '"')));
}

// The window procedure as the worker's start sees it.
struct StartObservation {
    // Each default differs from what the tests expect, so a run that never reaches CreateThread
    // cannot pass by accident. For example, windowVisible starts true and queryEndSession starts
    // at 0.
    int threadsStarted = 0;
    bool windowVisible = true;
    LRESULT queryEndSession = 0;
    LRESULT endSession = 0;
    bool failThreadStart = false;
} g_seen;

decltype(&CreateThread) g_realCreateThread = nullptr;
decltype(&SetTimer) g_realSetTimer = nullptr;

HANDLE WINAPI ObservedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                   LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                   LPDWORD id)
{
    // The thread parameter is treated as the launcher's window. Both end-session messages are sent
    // before the worker exists, and the tests expect each answer to be 1.
    HWND window = static_cast<HWND>(parameter);
    ++g_seen.threadsStarted;
    g_seen.windowVisible = IsWindowVisible(window) != FALSE;
    g_seen.queryEndSession = SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    g_seen.endSession = SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Failing only after recording lets WorkerThatCannotStartEndsTheProgram check that the start
    // was attempted exactly once.
    if (g_seen.failThreadStart) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return g_realCreateThread(security, stack, start, parameter, flags, id);
}

// Queues extra timer messages ahead of the real one.
UINT_PTR WINAPI FloodingSetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback)
{
    // The three extra WM_TIMER messages carry the real timer's id. The test expects one thread
    // anyway, so repeated timer messages must not start the worker again.
    UINT_PTR result = g_realSetTimer(window, id, elapse, callback);
    for (int i = 0; i < 3; ++i)
        PostMessageA(window, WM_TIMER, id, 0);
    return result;
}

TEST_F(EntryTest, WorkerStartsOnceFromHiddenWindow)
{
    g_seen = StartObservation();
    ImportHook thread("kernel32.dll", "CreateThread", reinterpret_cast<void*>(ObservedCreateThread));
    ImportHook timer("user32.dll", "SetTimer", reinterpret_cast<void*>(FloodingSetTimer));
    ASSERT_TRUE(thread.Installed());
    ASSERT_TRUE(timer.Installed());
    // The real functions are fetched only after the hooks are installed, so each replacement can
    // call through to them.
    g_realCreateThread = thread.Original<decltype(&CreateThread)>();
    g_realSetTimer = timer.Original<decltype(&SetTimer)>();

    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING"), 0);
    EXPECT_EQ(g_seen.threadsStarted, 1);
    EXPECT_FALSE(g_seen.windowVisible);
    EXPECT_EQ(g_seen.queryEndSession, 1);
    EXPECT_EQ(g_seen.endSession, 1);
    EXPECT_EQ(LogContents(), Section("-LOGGING"));
}

TEST_F(EntryTest, WorkerThatCannotStartEndsTheProgram)
{
    g_seen = StartObservation();
    g_seen.failThreadStart = true;
    ImportHook thread("kernel32.dll", "CreateThread", reinterpret_cast<void*>(ObservedCreateThread));
    g_realCreateThread = thread.Original<decltype(&CreateThread)>();

    // With the worker unable to start, RunAmbrel still returns 0 and no log file appears, even
    // though -LOGGING was given.
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING"), 0);
    EXPECT_EQ(g_seen.threadsStarted, 1);
    EXPECT_EQ(GetFileAttributesA(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

int g_messageWaits = 0;

HWND WINAPI FailingCreateWindowEx(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                                  HINSTANCE, LPVOID)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Ends a message loop that should never have been entered instead of hanging.
BOOL WINAPI QuitAtOnce(LPMSG message, HWND, UINT, UINT)
{
    // Returning FALSE with WM_QUIT ends any GetMessage loop at once. The count shows whether a
    // loop was entered at all.
    ++g_messageWaits;
    ZeroMemory(message, sizeof *message);
    message->message = WM_QUIT;
    return FALSE;
}

TEST_F(EntryTest, NoWindowEndsAtOnceWithoutWorker)
{
    g_seen = StartObservation();
    g_messageWaits = 0;
    ImportHook window("user32.dll", "CreateWindowExA",
                      reinterpret_cast<void*>(FailingCreateWindowEx));
    ImportHook thread("kernel32.dll", "CreateThread", reinterpret_cast<void*>(ObservedCreateThread));
    ImportHook loop("user32.dll", "GetMessageA", reinterpret_cast<void*>(QuitAtOnce));
    ASSERT_TRUE(window.Installed());
    ASSERT_TRUE(thread.Installed());
    ASSERT_TRUE(loop.Installed());
    g_realCreateThread = thread.Original<decltype(&CreateThread)>();

    // Counted before any check: a failed check makes the test framework
    // start a thread of its own.
    int result = RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING");
    int messageWaits = g_messageWaits;
    int threadsStarted = g_seen.threadsStarted;
    EXPECT_EQ(result, 0);
    // When the window cannot be created, no message loop runs, no worker starts and no log is
    // written.
    EXPECT_EQ(messageWaits, 0);
    EXPECT_EQ(threadsStarted, 0);
    EXPECT_EQ(GetFileAttributesA(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
