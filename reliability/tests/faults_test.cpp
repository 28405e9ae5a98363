// The Access launcher's whole run with Windows calls failing underneath it:
// registry writes denied, the snapshot file not creatable, the log file held
// by another program. Each run ends normally and loses nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/mainwindow.h"
#include "launchlog_fixture.h"
#include "importhook.h"
#include "process.h"
#include "testregistry.h"
#include "snapshot/snapshot.h"
#include "standin_fixture.h"

namespace {

// The default value here names the current version; each test starts it at .12 and checks it again
// after the run.
const char kCurVer[] = "Access.Application\\CurVer";
const char kOfficeCommon[] = "SOFTWARE\\Microsoft\\Office\\Common";

// Registry writes refused in one phase of the run: before Access is started
// (the preparation) or after (the restore).
enum class Phase { kPreparation, kRestore };
// These globals are shared between the hooks and the tests and are reset before every run.
Phase g_failIn = Phase::kPreparation;
bool g_accessStarted = false;
int g_refused = 0;
decltype(&RegSetValueExA) g_realSetValue = nullptr;
decltype(&ShellExecuteExA) g_realShellExecuteEx = nullptr;
std::vector<std::string> g_boxes;

LONG WINAPI DenyingSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                            DWORD size)
{
    // A write is refused when the started flag equals (phase is restore): in preparation, false ==
    // false refuses writes before the launch; in restore, true == true refuses them after it.
    bool deny = g_accessStarted == (g_failIn == Phase::kRestore);
    if (deny) {
        ++g_refused;
        return ERROR_ACCESS_DENIED;
    }
    return g_realSetValue(key, name, reserved, type, data, size);
}

BOOL WINAPI NotingShellExecuteEx(SHELLEXECUTEINFOA* info)
{
    // The flag is set before the call is forwarded, so every write from the launch onward counts
    // as restore.
    g_accessStarted = true;
    return g_realShellExecuteEx(info);
}

int WINAPI RecordingMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    g_boxes.push_back(std::string(caption) + ": " + text);
    // Answering IDNO turns down whatever the box asks, so no repair is carried out.
    return IDNO;
}

class FaultTest : public ::testing::Test {
protected:
    // Records the two values before changing them, then makes the registry name version 12 with no
    // last-install value while a version 14 is registered, so the launcher has preparing to do.
    void SetUp() override
    {
        kept_.Add(HKEY_CLASSES_ROOT, kCurVer, "");
        kept_.Add(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall");
        WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.12");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall");
        folder_ = MakeTempFolder("qmfault");
        ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder_, "MSACCESS.EXE"));
        // With its object library, only a refused write asks for the repair.
        ASSERT_TRUE(CopyStandIn("MSACC.OLB", folder_, "MSACC.OLB"));
        RegisterFullAccess(14, folder_.c_str());
        DeleteLogFile();
        // An earlier run's snapshot file is removed so that it cannot affect this run.
        DeleteFileA(SnapshotFilePath().c_str());
        g_boxes.clear();
        g_refused = 0;
        g_accessStarted = false;
    }
    void TearDown() override
    {
        EndStandIns();
        RegisterFullAccess(14, nullptr);
        DeleteLogFile();
        RemoveFolderTree(folder_);
    }
    std::string AccessCommandLine()
    {
        return RecordedCommandLine(folder_ + "\\MSACCESS.EXE");
    }

    KeptRegistryValues kept_;
    std::string folder_;
};

// True only when the line right after "Restoring registry keys" is "Exiting application"; a log
// that ends on the restoring line fails, because at + 1 is then the end.
bool EndsNormally(const Lines& log)
{
    auto at = std::find(log.begin(), log.end(), "Restoring registry keys");
    return at != log.end() && at + 1 != log.end() && *(at + 1) == "Exiting application";
}

TEST_F(FaultTest, RegistryWritesDeniedDuringPreparationOrRestore)
{
    ImportHook setValue("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(DenyingSetValue));
    ImportHook shell("shell32.dll", "ShellExecuteExA",
                     reinterpret_cast<void*>(NotingShellExecuteEx));
    ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
    ASSERT_TRUE(setValue.Installed() && shell.Installed() && box.Installed());
    // The real functions are taken from the installed hooks, so the replacements can forward every
    // call they do not refuse.
    g_realSetValue = setValue.Original<decltype(&RegSetValueExA)>();
    g_realShellExecuteEx = shell.Original<decltype(&ShellExecuteExA)>();

    struct Case {
        Phase failIn;
        const char* curVerAfter;
        bool repairOffered;
    } cases[] = {
        // Nothing prepared: the user is told, Access still starts, and the
        // registry is as it was.
        {Phase::kPreparation, "Access.Application.12", true},
        // Prepared but not put back: every value is still tried and the run
        // ends as usual.
        {Phase::kRestore, "Access.Application.14", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failIn == Phase::kPreparation ? "preparation" : "restore");
        g_failIn = c.failIn;
        g_accessStarted = false;
        g_refused = 0;
        g_boxes.clear();
        DeleteLogFile();
        // The launcher runs inside this test process and must return 0 even though writes fail.
        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING -WAIT=50 db.accdb"), 0);
        EXPECT_TRUE(g_accessStarted);
        EXPECT_NE(AccessCommandLine().find("db.accdb"), std::string::npos);
        EXPECT_TRUE(EndsNormally(LogFileLines()));
        // More than one refusal shows that the launcher goes on with the remaining values after
        // the first failure.
        EXPECT_GT(g_refused, 1);
        bool offered = std::any_of(g_boxes.begin(), g_boxes.end(), [](const std::string& b) {
            // rfind with position 0 tests whether the text starts with this prefix.
            return b.rfind("Registry Error: ", 0) == 0;
        });
        EXPECT_EQ(offered, c.repairOffered);
        // Refused preparation leaves .12 in place; refused restore leaves the .14 that preparation
        // wrote.
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), c.curVerAfter);
        EndStandIns();
        // Matching the flag to the phase makes the deny test false: kPreparation sets true, and
        // true == false is false; kRestore sets false, and false == true is false.
        g_accessStarted = c.failIn == Phase::kPreparation;  // lets the next lines write
        WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.12");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall");
    }
}

decltype(&CreateFileA) g_realCreateFile = nullptr;
int g_refusedFiles = 0;

HANDLE WINAPI NoSnapshotFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE model)
{
    // Only opens of the snapshot file that ask for write access are refused; reads and all other
    // files pass through to CreateFileA.
    if (std::string(path).find("~VYReg.dat") != std::string::npos && (access & GENERIC_WRITE)) {
        ++g_refusedFiles;
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return g_realCreateFile(path, access, share, security, disposition, flags, model);
}

TEST_F(FaultTest, SnapshotFileThatCannotBeMade)
{
    ImportHook file("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(NoSnapshotFile));
    ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
    ASSERT_TRUE(file.Installed() && box.Installed());
    g_realCreateFile = file.Original<decltype(&CreateFileA)>();
    g_refusedFiles = 0;
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING -CAPTURE"), 0);
    // Exactly one refusal means the launcher tried to create the snapshot once and did not retry.
    EXPECT_EQ(g_refusedFiles, 1);
    // No snapshot file is left behind after the failed create.
    EXPECT_EQ(GetFileAttributesA(SnapshotFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.12");
    Lines log = LogFileLines();
    // The log still records the option, so the run went on past the failure.
    EXPECT_NE(std::find(log.begin(), log.end(), "-capture"), log.end());
}

TEST_F(FaultTest, LogFileHeldWithoutSharing)
{
    std::string logPath = DesktopFolder() + "\\AmbrelLog.txt";
    ASSERT_TRUE(WriteWholeFile(logPath, "another program's log"));
    // Share mode 0 holds the file exclusively, so the launcher cannot open its log while this
    // handle is open.
    HANDLE holder = CreateFileA(logPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING -WAIT=50 db.accdb"), 0);
    // The handle stays open for the whole run and is closed only before the file is read back.
    CloseHandle(holder);
    EXPECT_NE(AccessCommandLine().find("db.accdb"), std::string::npos);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.12");
    std::string text;
    ASSERT_TRUE(ReadWholeFile(logPath, text));
    // The file is unchanged: the launcher neither replaced nor appended to it.
    EXPECT_EQ(text, "another program's log");
}

}  // namespace
