/*
 * Tests the launcher's desktop log file by writing through LauncherLog or the global run log and
 * comparing the file's exact bytes afterwards. Each test starts and ends with the log file
 * deleted. A section opens with a line of 51 equals signs and closes with that line plus two empty
 * lines, appended after whatever the file already held. Two tests use ImportHook to replace
 * imported system functions, forcing a failed write or a missing desktop folder, and check that
 * the log then writes nothing yet reports no hard failure.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "core/launcherlog.h"
#include "core/text.h"
#include "importhook.h"
#include "process.h"

namespace {

const std::string kSep = std::string(51, '=') + "\r\n";
// The closing frame is the separator followed by two empty lines, so a section ends in
// "\r\n\r\n\r\n" after the equals signs.
const std::string kEnd = kSep + "\r\n\r\n";

std::string LogPath()
{
    return DesktopFolder() + "\\AmbrelLog.txt";
}

class LauncherLogTest : public ::testing::Test {
protected:
    // Deleting here means each test sees either no file or only the content it wrote itself; a
    // missing file just makes DeleteFileA fail harmlessly.
    void SetUp() override { DeleteFileA(LogPath().c_str()); }
    void TearDown() override
    {
        // The global log is closed before the delete so its handle no longer holds the file, and
        // the flag is cleared so the next test starts with logging off.
        CloseLauncherLog();
        g_loggingFlag = 0;
        DeleteFileA(LogPath().c_str());
    }
    std::string Contents()
    {
        std::string text;
        ReadWholeFile(LogPath(), text);
        return text;
    }
};

TEST_F(LauncherLogTest, SectionIsFramedAndAppended)
{
    ASSERT_TRUE(WriteWholeFile(LogPath(), "earlier run\r\n"));
    {
        LauncherLog log;
        EXPECT_EQ(log.Path(), LogPath());
        EXPECT_TRUE(log.Write("first"));
        // A null text is refused, while an empty text still writes a bare line end, which is the
        // lone "\r\n" in the expected contents.
        EXPECT_FALSE(log.Write(nullptr));
        EXPECT_TRUE(log.Write(""));
    }
    // The closing frame appears only because log went out of scope at the end of the block above.
    EXPECT_EQ(Contents(), "earlier run\r\n" + kSep + "first\r\n" + "\r\n" + kEnd);
}

TEST_F(LauncherLogTest, OtherProgramsMayReadButNotWriteWhileOpen)
{
    LauncherLog log;
    HANDLE reader = CreateFileA(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    HANDLE writer = CreateFileA(LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    // The open log shares the file for reading only, so a second reader succeeds while a writer is
    // refused.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
}

const char* g_failText = nullptr;
decltype(&WriteFile) g_realWriteFile = nullptr;
// Fails with ERROR_DISK_FULL only for a buffer that exactly matches g_failText, and passes every
// other write to the real WriteFile so separators and line ends still reach the file.
BOOL WINAPI FailingWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                             LPOVERLAPPED overlapped)
{
    if (g_failText != nullptr && size == strlen(g_failText) &&
        memcmp(data, g_failText, size) == 0) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return g_realWriteFile(file, data, size, written, overlapped);
}

TEST_F(LauncherLogTest, FailedTextWriteSuppressesOnlyItsLineEnd)
{
    {
        LauncherLog log;
        g_failText = "lost";
        // The hook is installed after the log opens, so the opening separator goes through the
        // real WriteFile. It is declared after log and so destroyed first, which lets the closing
        // frame use the real function too.
        ImportHook hook("kernel32.dll", "WriteFile", reinterpret_cast<void*>(FailingWriteFile));
        ASSERT_TRUE(hook.Installed());
        g_realWriteFile = hook.Original<decltype(&WriteFile)>();
        EXPECT_TRUE(log.Write("before"));
        EXPECT_FALSE(log.Write("lost"));
        EXPECT_TRUE(log.Write("after"));
    }
    g_failText = nullptr;
    // Only "lost" and its line end are missing; the writes before and after it each keep their own
    // "\r\n".
    EXPECT_EQ(Contents(), kSep + "before\r\nafter\r\n" + kEnd);
}

TEST_F(LauncherLogTest, FileHeldWithoutSharingMeansNoLogAndNoFailure)
{
    ASSERT_TRUE(WriteWholeFile(LogPath(), "kept"));
    // Share mode 0 locks the file, so the log cannot open it.
    HANDLE holder = CreateFileA(LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    {
        LauncherLog log;
        EXPECT_FALSE(log.Write("nothing"));
    }
    CloseHandle(holder);
    EXPECT_EQ(Contents(), "kept");
}

struct FolderQuery {
    int calls = 0;
    int folder = -1;
    BOOL create = TRUE;
} g_folderQuery;

// Records the arguments it was called with and returns failure with an empty path.
BOOL WINAPI NoDesktopFolder(HWND, LPSTR path, int folder, BOOL create)
{
    ++g_folderQuery.calls;
    g_folderQuery.folder = folder;
    g_folderQuery.create = create;
    path[0] = 0;
    return FALSE;
}

TEST_F(LauncherLogTest, NoDesktopFolderMeansNoLogAndNoFailure)
{
    g_folderQuery = FolderQuery();
    {
        ImportHook hook("shell32.dll", "SHGetSpecialFolderPathA",
                        reinterpret_cast<void*>(NoDesktopFolder));
        ASSERT_TRUE(hook.Installed());
        LauncherLog log;
        EXPECT_EQ(log.Path(), "");
        EXPECT_EQ(log.Write("nothing"), 0);
    }
    // Asked for the desktop only, and never made it.
    EXPECT_EQ(g_folderQuery.calls, 1);
    // The desktop directory is requested with create set to FALSE, so no folder is made for the
    // log.
    EXPECT_EQ(g_folderQuery.folder, CSIDL_DESKTOPDIRECTORY);
    EXPECT_EQ(g_folderQuery.create, FALSE);
    EXPECT_EQ(GetFileAttributesA(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LauncherLogTest, RunLogStartsWithVersionAndCommandLine)
{
    // With the flag set, OpenLauncherLog writes the version line and the command line straight
    // after the separator. CloseLauncherLog then writes the closing frame and resets g_launcherLog
    // to null.
    g_loggingFlag = 1;
    OpenLauncherLog("-LOGGING -CMD=\"SOFTWARE\\X\" db.accdb");
    LogLine("a line");
    CloseLauncherLog();
    EXPECT_EQ(g_launcherLog, nullptr);
    EXPECT_EQ(Contents(), kSep + "Ambrel_2010 version: 4.1.0.7\r\n" +
                              "Command line: -LOGGING -CMD=\"SOFTWARE\\X\" db.accdb\r\n" +
                              "a line\r\n" + kEnd);
}

TEST_F(LauncherLogTest, LogLineWithoutLogObjectDoesNothing)
{
    // With no global log object, LogLine has nowhere to write and creates no file.
    LogLine("nowhere");
    EXPECT_EQ(GetFileAttributesA(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
