// The built launcher started with exact command lines whose bytes above 127
// stand where the C runtime's own argument rules would misread them.
#include <gtest/gtest.h>

#include <string>

#include "launchlog_fixture.h"
#include "discovery/runtime.h"
#include "process.h"
#include "standin_fixture.h"

namespace {

class EntryBytesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InstallRuntime("0409")); }
    static void TearDownTestSuite() { RemoveRuntime("0409"); }
    void SetUp() override
    {
        runtime_ = GetAccessRuntimeLocation(0);
        ASSERT_FALSE(runtime_.empty());
        DeleteFileA((runtime_ + ".cmdline.txt").c_str());
        DeleteLogFile();
    }
    void TearDown() override
    {
        EndStandIns();
        DeleteLogFile();
        if (!folder_.empty())
            RemoveFolderTree(folder_);
    }
    // Runs the launcher with exactly this command line (program name included).
    void Run(const std::string& commandLine)
    {
        DWORD code = 999;
        ASSERT_TRUE(RunProcess(commandLine, 30000, &code)) << commandLine;
        EXPECT_EQ(code, 0u);
        EndStandIns();
    }
    std::string AccessArguments()
    {
        std::string line = RecordedCommandLine(runtime_);
        std::string program = "\"" + runtime_ + "\" ";
        EXPECT_EQ(line.compare(0, program.size(), program), 0) << line;
        return line.size() >= program.size() ? line.substr(program.size()) : line;
    }
    std::string runtime_, folder_;
};

TEST_F(EntryBytesTest, TypographicQuotesFirstBecomeStraightQuotes)
{
    const std::string ambrel = "\"" + WinPath(AMBREL_EXE) + "\" ";
    const std::string typographic = "\x93" "C:\\My Data\\Books.accdb\x94";
    const std::string straight = "\"C:\\My Data\\Books.accdb\"";
    // The stand-in Access ends soon after its window shows, so the launcher
    // does not wait its full time.
    const std::string rest = " /runtime /standin:stay=100";

    Run(ambrel + typographic + rest);
    EXPECT_EQ(AccessArguments(), straight + rest);

    // Options come first; one after the database path is Access's.
    DeleteFileA((runtime_ + ".cmdline.txt").c_str());
    Run(ambrel + typographic + " -LOGGING" + rest);
    EXPECT_EQ(AccessArguments(), straight + " -LOGGING" + rest);
    EXPECT_TRUE(LogFileLines().empty());

    DeleteFileA((runtime_ + ".cmdline.txt").c_str());
    Run(ambrel + "-LOGGING " + typographic + rest);
    EXPECT_EQ(AccessArguments(), straight + rest);
    Lines log = LogFileLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "Command line: -LOGGING " + straight + rest);
}

TEST_F(EntryBytesTest, UnquotedProgramPathWithLettersAbove127KeepsItsArguments)
{
    folder_ = MakeTempFolder("qmentry");
    std::string accented = folder_ + "\\\xC9t\xE9";
    ASSERT_TRUE(CreateDirectoryA(accented.c_str(), nullptr));
    std::string copy = accented + "\\Ambrel3_2010.exe";
    ASSERT_TRUE(CopyFileA(WinPath(AMBREL_EXE).c_str(), copy.c_str(), FALSE));
    ASSERT_EQ(copy.find(' '), std::string::npos) << "the test needs a path without blanks";

    Run(copy + " -LOGGING -WAIT=1 /runtime C:\\x.accdb");
    Lines log = LogFileLines();
    ASSERT_GE(log.size(), 3u) << "no log: -LOGGING was lost";
    EXPECT_EQ(log[2], "Command line: -LOGGING -WAIT=1 /runtime C:\\x.accdb");
    EXPECT_EQ(AccessArguments(), "/runtime C:\\x.accdb");
}

}  // namespace
