/*
 * Exercises UpdateSourcePathInInstallLog against a real INSTALL.LOG in a temporary install folder.
 * SetUp writes the log, a 987-byte kept installer with a known local modification time, and the
 * InstallerFilename and InstallPath settings; each test then checks which lines were rewritten,
 * the return value, whether InstallerFilename was removed and whether an INSTALL.NEW file was left
 * behind. TearDown removes both settings and the folder. One test hooks MoveFileExA and counts
 * calls through the shared globals to watch the replacement fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/settingsreader.h"
#include "importhook.h"
#include "process.h"
#include "support/installlog.h"
#include "support/settingswriter.h"

namespace {

// Three lines begin with Source: in some case and get rewritten, including source:x with no space;
// the indented line, the short Sourc and the last line without a line end are copied unchanged.
const char kOldLog[] =
    "Installation log\r\n"
    "Source: D:\\SETUP.EXE\r\n"
    "File Copy: C:\\Program Files\\Q\\Quillmark32.dll\r\n"
    "SOURCE: D:\\OTHER.EXE\r\n"
    "source:x\r\n"
    " Source: not at the start\r\n"
    "Sourc\r\n"
    "Last line without a line end";

decltype(&MoveFileExA) g_realMove = nullptr;
int g_moves = 0, g_failedMoves = 0;

// Forwards to the real MoveFileExA kept in g_realMove, counting every call and every failure.
BOOL WINAPI CountingMove(LPCSTR from, LPCSTR to, DWORD flags)
{
    ++g_moves;
    BOOL moved = g_realMove(from, to, flags);
    if (!moved)
        ++g_failedMoves;
    return moved;
}

class InstallLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_ = MakeTempFolder("qminst");
        ASSERT_FALSE(install_.empty());
        kept_ = install_ + "\\Install File\\Setup.exe";
        log_ = install_ + "\\INSTALL.LOG";
        ASSERT_TRUE(CreateDirectoryA((install_ + "\\Install File").c_str(), nullptr));
        ASSERT_TRUE(WriteWholeFile(kept_, std::string(987, 'x')));
        SetModified(kept_, 2014, 3, 5, 14, 7, 9);
        ASSERT_TRUE(WriteWholeFile(log_, kOldLog));
        WriteSetting(kSettingInstallerFilename, "Setup.exe", 1);
        // With the trailing backslash, the tests expect rewritten lines to name kept_, which is
        // this path followed by Install File and the installer name.
        WriteSetting(kSettingInstallPath, (install_ + "\\").c_str(), 1);
    }
    void TearDown() override
    {
        RemoveSetting(kSettingInstallerFilename);
        RemoveSetting(kSettingInstallPath);
        RemoveFolderTree(install_);
    }
    static void SetModified(const std::string& path, WORD year, WORD month, WORD day, WORD hour,
                            WORD minute, WORD second)
    {
        // The stamp is given as local time and converted to UTC for the file, so the log shows
        // 03-05-2014 14:07:09 on a machine in any time zone.
        SYSTEMTIME local = {year, month, 0, day, hour, minute, second, 0};
        SYSTEMTIME universal;
        FILETIME stamp;
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal));
        ASSERT_TRUE(SystemTimeToFileTime(&universal, &stamp));
        HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SetFileTime(file, nullptr, nullptr, &stamp);
        CloseHandle(file);
    }
    std::string Log()
    {
        std::string text;
        // "(no log)" keeps a missing file apart from an empty one in failure output.
        return ReadWholeFile(log_, text) ? text : "(no log)";
    }
    bool InstallerSettingLeft()
    {
        char name[MAX_PATH];
        return ReadSetting(kSettingInstallerFilename, name, sizeof name, nullptr) != 0;
    }
    bool NewLogLeft() { return GetFileAttributesA((install_ + "\\INSTALL.NEW").c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::string install_, kept_, log_;
};

TEST_F(InstallLogTest, SourceLinesNameTheKeptInstaller)
{
    // Month-day-year date, local time and the 987-byte size of kept_, ending in CR LF.
    const std::string source = "Source: " + kept_ + " | 03-05-2014 | 14:07:09 | 987\r\n";
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_EQ(Log(), "Installation log\r\n" + source +
                         "File Copy: C:\\Program Files\\Q\\Quillmark32.dll\r\n" + source + source +
                         " Source: not at the start\r\n"
                         "Sourc\r\n"
                         "Last line without a line end");
    EXPECT_FALSE(InstallerSettingLeft());
    EXPECT_FALSE(NewLogLeft());

    // Once only: the installer's name is forgotten.
    ASSERT_TRUE(WriteWholeFile(log_, kOldLog));
    // The first run removed InstallerFilename, so a second run on a fresh copy returns 0 and
    // changes nothing.
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 0);
    EXPECT_EQ(Log(), kOldLog);
}

TEST_F(InstallLogTest, OnlyWholeLinesCount)
{
    // A line longer than one read: its tail must not pass for a line.
    std::string longLine = std::string(4095, 'a') + "Source: tail\r\n";
    std::string text = longLine + "No source\r\n";
    ASSERT_TRUE(WriteWholeFile(log_, text));
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_EQ(Log(), text);
}

TEST_F(InstallLogTest, UnusualBytesAreCopiedWhole)
{
    const std::string source = "Source: " + kept_ + " | 03-05-2014 | 14:07:09 | 987\r\n";
    // Explicit lengths keep the embedded NULs: 14 and 11 bytes. The second line still counts as a
    // source line and is replaced, while the NUL and the high bytes in the others are copied as
    // they are.
    std::string nul("File\0Copy: a\r\n", 14);
    ASSERT_TRUE(WriteWholeFile(log_, nul + std::string("Source:\0x\r\n", 11) + "\xFF\x81\r\n"));
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_EQ(Log(), nul + source + "\xFF\x81\r\n");

    // Text mode would stop reading at a Ctrl+Z: the log is left alone.
    std::string withMark = "Source: D:\\SETUP.EXE\r\nbefore\x1A" "after\r\n";
    ASSERT_TRUE(WriteWholeFile(log_, withMark));
    // The earlier run removed InstallerFilename; it is written again so this run has something to
    // do.
    WriteSetting(kSettingInstallerFilename, "Setup.exe", 1);
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_EQ(Log(), withMark);
    EXPECT_FALSE(NewLogLeft());
}

TEST_F(InstallLogTest, MissingPiecesLeaveTheLogAlone)
{
    ASSERT_TRUE(DeleteFileA(kept_.c_str()));
    // Without the kept installer the log stays as it was, yet the call returns 1 and still forgets
    // InstallerFilename.
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_EQ(Log(), kOldLog);
    EXPECT_FALSE(InstallerSettingLeft());

    // The kept "file" is a folder.
    ASSERT_TRUE(CreateDirectoryA(kept_.c_str(), nullptr));
    WriteSetting(kSettingInstallerFilename, "Setup.exe", 1);
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_EQ(Log(), kOldLog);

    // No InstallerFilename at all.
    RemoveDirectoryA(kept_.c_str());
    ASSERT_TRUE(WriteWholeFile(kept_, "x"));
    // Only the missing InstallerFilename makes the call return 0 here.
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 0);
    EXPECT_EQ(Log(), kOldLog);

    // No INSTALL.LOG: nothing is created.
    ASSERT_TRUE(DeleteFileA(log_.c_str()));
    WriteSetting(kSettingInstallerFilename, "Setup.exe", 1);
    // No log: the call returns 1 and creates neither the log nor INSTALL.NEW.
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_EQ(GetFileAttributesA(log_.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(NewLogLeft());
}

TEST_F(InstallLogTest, FailedReplacementKeepsTheOldLogWholeForTheNextStart)
{
    // Another process reading the log without allowing deletion: the
    // replacement cannot happen.
    HANDLE reader = CreateFileA(log_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // Sharing read but not delete keeps MoveFileExA from replacing the file while this handle is
    // open.
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    {
        // The hook is undone at the closing brace, before the reader handle is closed.
        ImportHook hook("kernel32.dll", "MoveFileExA", reinterpret_cast<void*>(CountingMove));
        ASSERT_TRUE(hook.Installed());
        g_realMove = hook.Original<decltype(&MoveFileExA)>();
        EXPECT_EQ(UpdateSourcePathInInstallLog(), 0);
    }
    CloseHandle(reader);
    // Exactly one move was tried and it failed; the return of 0 and the kept InstallerFilename let
    // the next start try again.
    EXPECT_EQ(g_moves, 1);
    EXPECT_EQ(g_failedMoves, 1);
    EXPECT_EQ(Log(), kOldLog);
    EXPECT_FALSE(NewLogLeft());
    EXPECT_TRUE(InstallerSettingLeft());

    // The next start finds the log free.
    EXPECT_EQ(UpdateSourcePathInInstallLog(), 1);
    EXPECT_NE(Log().find("Source: " + kept_ + " | 03-05-2014 | 14:07:09 | 987\r\n"),
              std::string::npos);
    EXPECT_FALSE(InstallerSettingLeft());
}

}  // namespace
