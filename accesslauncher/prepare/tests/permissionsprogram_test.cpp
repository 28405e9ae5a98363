// Extraction and start of the permissions program. This test executable
// carries a stand-in as "BIN" 133 that records how it was started and
// whether its file could be changed while it ran.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "commandline.h"
#include "core/mainwindow.h"
#include "fileversion.h"
#include "importhook.h"
#include "prepare/permissionsprogram.h"
#include "process.h"
#include "securitytext.h"

namespace {

// The path where the tests expect RunAmbrelPermissions to write its copy; GetTempPathA ends its
// result with a backslash, so the file name is appended directly.
std::string TempCopy()
{
    char folder[MAX_PATH] = "";
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + "AmbrelPermissions.exe";
}

// The file that the started program writes beside the copy; ReadStandInRun parses it, and SetUp
// deletes it so that a record from an earlier run is not read.
std::string SeenFile()
{
    return TempCopy() + ".seen.txt";
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads resource 133 of type BIN from this test executable itself (null module) as raw bytes; the
// result is empty when the resource is missing, which SetUp rejects.
std::string CarriedBytes()
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(133), "BIN");
    if (found == nullptr)
        return std::string();
    return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                       SizeofResource(nullptr, found));
}

// What the stand-in recorded: its parameters and what others could do to
// its file. Empty when it did not run.
struct StandInRun {
    bool ran = false;
    std::string parameters;
    std::string access;
};

// The first line is the recorded command line, which ArgumentsAfterProgramName reduces to its
// arguments; the rest is the access report. A file holding "x.exe noprogress\nwritable=0
// deletable=0" splits into that first line and "writable=0 deletable=0"; without a newline the
// report is empty.
StandInRun ReadStandInRun()
{
    StandInRun run;
    std::string seen;
    if (!ReadWholeFile(SeenFile(), seen))
        return run;
    run.ran = true;
    size_t lineEnd = seen.find('\n');
    run.parameters = ArgumentsAfterProgramName(seen.substr(0, lineEnd).c_str());
    run.access = lineEnd == std::string::npos ? "" : seen.substr(lineEnd + 1);
    return run;
}

// What the hooked ShellExecuteExA last saw. Both AtStart flags start true, so when no call happens
// the checks that expect false fail rather than pass by default.
struct SeenShellExecute {
    int calls = 0;
    DWORD size = 0;
    ULONG mask = 0;
    HWND owner = nullptr;
    bool verb = false;
    bool directory = false;
    std::string file;
    std::string parameters;
    int show = -1;
    std::string bytesOnDisk;
    bool writableAtStart = true;
    bool deletableAtStart = true;
};
SeenShellExecute g_shell;
// The real functions behind the hooks, filled in by SetUp and used by the hooks to pass calls on
// or to act without being recorded.
decltype(&ShellExecuteExA) g_realShellExecute = nullptr;
decltype(&CreateFileA) g_realCreateFile = nullptr;
// When set, the hook answers as if the user refused elevation, whatever the lock probes found.
bool g_refuse = false;

BOOL WINAPI RecordingShellExecuteExA(SHELLEXECUTEINFOA* info)
{
    ++g_shell.calls;
    g_shell.size = info->cbSize;
    g_shell.mask = info->fMask;
    g_shell.owner = info->hwnd;
    g_shell.verb = info->lpVerb != nullptr;
    g_shell.directory = info->lpDirectory != nullptr;
    g_shell.file = info->lpFile ? info->lpFile : "(null)";
    g_shell.parameters = info->lpParameters ? info->lpParameters : "(null)";
    g_shell.show = info->nShow;
    // Captures the copy's bytes at the moment of starting, before the probes below touch the file.
    ReadWholeFile(g_shell.file, g_shell.bytesOnDisk);
    // Whether another program could swap the copy before it is started.
    HANDLE writer = g_realCreateFile(g_shell.file.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Opening for writing with every sharing flag fails when a handle already open on the file
    // denies write sharing.
    g_shell.writableAtStart = writer != INVALID_HANDLE_VALUE;
    if (g_shell.writableAtStart)
        CloseHandle(writer);
    // Deletion likewise fails when an open handle denies delete sharing; a success also removes
    // the copy.
    g_shell.deletableAtStart = DeleteFileA(g_shell.file.c_str()) != FALSE;
    // A copy gone already would make the shell show its own error box.
    if (g_refuse || g_shell.deletableAtStart) {
        // What the shell answers when the user refuses elevation.
        info->hProcess = nullptr;
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    // Only a copy that withstood both probes, with no refusal asked for, is started for real.
    return g_realShellExecute(info);
}

// One entry per CreateFileA call made through the hook, in call order; security and templateFile
// record only whether a pointer was passed.
struct SeenCreateFile {
    std::string path;
    DWORD access;
    DWORD share;
    DWORD disposition;
    DWORD attributes;
    bool security;
    bool templateFile;
};
std::vector<SeenCreateFile> g_creates;
// Set by a case to replace the copy once, at the first OPEN_EXISTING of that path.
bool g_swapBeforeReopen = false;

HANDLE WINAPI RecordingCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                   LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                   DWORD attributes, HANDLE templateFile)
{
    g_creates.push_back({path, access, share, disposition, attributes, security != nullptr,
                         templateFile != nullptr});
    // The path is compared as an exact string, so only the same spelling of the copy's path
    // triggers the swap.
    if (g_swapBeforeReopen && disposition == OPEN_EXISTING && TempCopy() == path) {
        // Cleared first, so a later reopen of the same path is not swapped again.
        g_swapBeforeReopen = false;
        // Another program replaces the copy between writing and starting it.
        HANDLE other = g_realCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        // Eleven bytes, the length of the text, so the copy ends up holding bytes that differ from
        // the carried program.
        WriteFile(other, "MZ not ours", 11, &written, nullptr);
        CloseHandle(other);
    }
    return g_realCreateFile(path, access, share, security, disposition, attributes, templateFile);
}

class RunAmbrelPermissionsTest : public testing::Test {
protected:
    // Resets all recorded state and deletes any old copy and record, so each case starts with no
    // file at TempCopy; tests with several cases call SetUp again for each case.
    void SetUp() override
    {
        ASSERT_TRUE(shell_.Installed());
        ASSERT_TRUE(create_.Installed());
        g_realShellExecute = shell_.Original<decltype(&ShellExecuteExA)>();
        g_realCreateFile = create_.Original<decltype(&CreateFileA)>();
        g_shell = SeenShellExecute();
        g_creates.clear();
        g_refuse = false;
        g_swapBeforeReopen = false;
        DeleteFileA(SeenFile().c_str());
        DeleteFileA(TempCopy().c_str());
        ASSERT_FALSE(CarriedBytes().empty());
    }
    void TearDown() override { DeleteFileA(SeenFile().c_str()); }

    // The hooks are members, built with the fixture before SetUp checks that they took effect.
    ImportHook shell_{"shell32.dll", "ShellExecuteExA",
                      reinterpret_cast<void*>(RecordingShellExecuteExA)};
    ImportHook create_{"kernel32.dll", "CreateFileA",
                       reinterpret_cast<void*>(RecordingCreateFileA)};
};

TEST_F(RunAmbrelPermissionsTest, StartsTheCarriedProgramLockedWaitsAndDeletesIt)
{
    // Only 0 asks for "noprogress"; 1 and -1 both give empty parameters.
    struct Case {
        int showProgress;
        const char* parameters;
    } cases[] = {{0, "noprogress"}, {1, ""}, {-1, ""}};
    for (const Case& c : cases) {
        SetUp();
        DWORD start = GetTickCount();
        RunAmbrelPermissions(c.showProgress);
        // Unsigned subtraction keeps the difference right even if the tick count wraps in between.
        DWORD elapsed = GetTickCount() - start;

        EXPECT_EQ(g_shell.calls, 1) << c.showProgress;
        EXPECT_EQ(g_shell.size, 60u);
        EXPECT_EQ(g_shell.mask, static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS));
        EXPECT_EQ(g_shell.owner, nullptr);
        EXPECT_FALSE(g_shell.verb);
        EXPECT_FALSE(g_shell.directory);
        EXPECT_EQ(g_shell.file, TempCopy());
        EXPECT_EQ(g_shell.parameters, c.parameters);
        EXPECT_EQ(g_shell.show, SW_SHOWNORMAL);
        EXPECT_TRUE(g_shell.bytesOnDisk == CarriedBytes()) << "the copy is the carried program";
        EXPECT_FALSE(g_shell.writableAtStart) << "others could write the copy";
        EXPECT_FALSE(g_shell.deletableAtStart) << "others could delete the copy";

        ASSERT_FALSE(g_creates.empty());
        // The first CreateFileA call is the write of the copy; sharing only FILE_SHARE_READ keeps
        // others from writing or deleting the file while it is written.
        const SeenCreateFile& write = g_creates.front();
        EXPECT_EQ(write.path, TempCopy());
        EXPECT_EQ(write.access, static_cast<DWORD>(GENERIC_WRITE));
        EXPECT_EQ(write.share, static_cast<DWORD>(FILE_SHARE_READ));
        EXPECT_EQ(write.disposition, static_cast<DWORD>(CREATE_ALWAYS));
        EXPECT_EQ(write.attributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
        EXPECT_FALSE(write.security || write.templateFile);

        StandInRun run = ReadStandInRun();
        EXPECT_TRUE(run.ran);
        EXPECT_EQ(run.parameters, c.parameters);
        // The started program's own report: while it ran, the copy was still held against writing
        // and deleting.
        EXPECT_EQ(run.access, "writable=0 deletable=0") << "the copy was open to change";
        EXPECT_GE(elapsed, 450u) << "did not wait for the program to end";
        EXPECT_FALSE(Exists(TempCopy()));
    }
}

TEST_F(RunAmbrelPermissionsTest, NothingIsStartedFromACopyThatIsNotTheCarriedProgram)
{
    struct Case {
        const char* what;
        bool swap;
        bool heldElsewhere;
    } cases[] = {
        {"replaced between writing and starting", true, false},
        {"held open by another program (an earlier run still going)", false, true},
    };
    for (const Case& c : cases) {
        SetUp();
        // In the swap case the copy is overwritten before it is reopened, so its bytes no longer
        // match the carried program and nothing may be started.
        g_swapBeforeReopen = c.swap;
        HANDLE other = INVALID_HANDLE_VALUE;
        if (c.heldElsewhere) {
            ASSERT_TRUE(WriteWholeFile(TempCopy(), "earlier copy"));
            // Sharing mode 0 denies every other open, so the copy cannot be written over this
            // file.
            other = g_realCreateFile(TempCopy().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
        }
        RunAmbrelPermissions(0);
        EXPECT_EQ(g_shell.calls, 0) << c.what;
        EXPECT_FALSE(ReadStandInRun().ran) << c.what;
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
            std::string contents;
            EXPECT_TRUE(ReadWholeFile(TempCopy(), contents) && contents == "earlier copy")
                << "a locked copy is left as it was";
            DeleteFileA(TempCopy().c_str());
        } else {
            // Even after the swap, the replaced file must still be removed.
            EXPECT_FALSE(Exists(TempCopy())) << c.what;
        }
    }
}

TEST_F(RunAmbrelPermissionsTest, RefusedStartGoesOnAtOnceAndStillDeletesTheCopy)
{
    // The hook returns FALSE with ERROR_CANCELLED and a null hProcess, so there is no process to
    // wait for and the call must return promptly.
    g_refuse = true;
    DWORD start = GetTickCount();
    RunAmbrelPermissions(1);
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(g_shell.calls, 1);
    EXPECT_FALSE(ReadStandInRun().ran);
    // Whether or not the hook's delete probe succeeded, no copy may be left behind.
    EXPECT_FALSE(Exists(TempCopy()));
}

QUILL_CHILD(AmbrelWithArguments)
{
    // Joins argc/argv with single spaces into one command line and passes it to RunAmbrel with
    // this executable's module handle; this is the child that the OpenKeys test starts by name.
    std::string arguments;
    for (int i = 0; i < argc; ++i)
        arguments += (i ? " " : "") + std::string(argv[i]);
    return RunAmbrel(GetModuleHandleA(nullptr), arguments.c_str());
}

TEST(OpenKeys, StartsThePermissionsProgramWithOrWithoutItsProgressWindow)
{
    // Options are matched without regard to letter case, and -NOPROGRESS maps to the "noprogress"
    // parameter.
    struct Case {
        const char* arguments;
        const char* parameters;
    } cases[] = {{"-OPENKEYS -NOPROGRESS", "noprogress"}, {"-OPENKEYS", ""},
                 {"-openkeys -noprogress", "noprogress"}};
    for (const Case& c : cases) {
        DeleteFileA(SeenFile().c_str());
        EXPECT_EQ(RunChild("AmbrelWithArguments", c.arguments), 0) << c.arguments;
        StandInRun run = ReadStandInRun();
        EXPECT_TRUE(run.ran) << c.arguments;
        EXPECT_EQ(run.parameters, c.parameters) << c.arguments;
        EXPECT_EQ(run.access, "writable=0 deletable=0") << c.arguments;
        EXPECT_FALSE(Exists(TempCopy())) << c.arguments;
    }
    DeleteFileA(SeenFile().c_str());
}

// The built launcher and the program it carries, started through the shell
// as the program's manifest asks.
TEST(OpenKeys, TheLauncherRunsTheRealPermissionsProgram)
{
    // Runs the built launcher file; afterwards no copy may remain in the temp folder.
    CheckOpenKeysOpensTheAccessKeys(WinPath(AMBREL_EXE));
    EXPECT_FALSE(Exists(TempCopy()));
}

TEST(OpenKeys, TheLauncherCarriesTheBuiltPermissionsProgramByteForByte)
{
    std::string built;
    ASSERT_TRUE(ReadWholeFile(WinPath(AMBREL_PERMISSIONS_EXE), built));
    std::string carried;
    ASSERT_TRUE(ReadResource(WinPath(AMBREL_EXE), "BIN", 133, carried));
    // Sizes are compared first, so a mismatch reports the two sizes rather than only a failed
    // comparison of the contents.
    EXPECT_EQ(carried.size(), built.size());
    EXPECT_TRUE(carried == built);
}

}  // namespace
