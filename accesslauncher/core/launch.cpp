/*
 * Runs one launch on the worker thread. After parsing the options, the maintenance modes may end
 * the run. Otherwise the command line is assembled, a runtime or full installation is chosen,
 * shared settings are prepared, and the program is started and waited for. The values in the
 * shared key table are captured under a cross-run lock before the version preparation and restored
 * after the main-window wait. Capture, prepare, start and Restore must keep that order. All
 * per-run state lives in LaunchRun, owned by RunLaunchSequence.
 */
#include "launch.h"

#include <memory>
#include <new>
#include <string>

#include "accessprocess.h"
#include "cmdline.h"
#include "discovery/accessnames.h"
#include "discovery/fullversions.h"
#include "discovery/runtime.h"
#include "launcherlog.h"
#include "mainwindow.h"
#include "options.h"
#include "prepare/permissionsprogram.h"
#include "prepare/trustedlocation.h"
#include "prepare/versionprep.h"
#include "registry.h"
#include "snapshot/snapshot.h"
#include "system.h"
#include "text.h"

namespace {

// State of one run, owned by the worker thread.
struct LaunchRun {
    LaunchOptions options;
    // Stays the runtime year unless ChooseAccessProgram picks a full 2010 or 2013.
    int targetVersion = kTargetVersionYear;
    OsKind os;
    std::string strAccessCmdLine;
    std::string applicationTitle;
    std::string programPath;
    std::string strAccess2010Path;  // full 2010 folder, or the runtime's once chosen
    FullAccessFolders folders;
    std::string mdbClass;
    DWORD processId = 0;
    // Handle from LaunchProgram, or null. It is only used for the wait after the restore.
    HANDLE process = nullptr;
    HWND mainWindow = nullptr;
};

void Log(const std::string& line)
{
    if (g_loggingFlag == 1)
        LogLine(line);
}

// Waits for another run's restore, so that this one captures the values as
// they were before both; a run that never restores holds us only so long.
void TakeSnapshotLock(SnapshotLock& lock)
{
    // Tries with a zero timeout first, so the waiting line is logged only when another run really
    // holds the lock.
    SnapshotLock::Result result = lock.Take(0);
    if (result == SnapshotLock::kBusy) {
        Log("Waiting for another launch to restore registry keys");
        result = lock.Take(kSnapshotLockWaitMs);
    }
    // Both outcomes go on with the run, and an abandoned lock is held like a normal take.
    if (result == SnapshotLock::kBusy)
        Log("Timed Out - another launch did not restore registry keys within " +
            std::to_string(kSnapshotLockWaitMs / 1000) + " seconds, going on");
    else if (result == SnapshotLock::kTakenAbandoned)
        Log("Another launch ended without restoring registry keys");
}

// Capture or restore through the snapshot file, the trusted folder and the
// permissions repair. True when one of them was asked for: the run ends.
bool RunMaintenanceModes(LaunchRun& run)
{
    const LaunchOptions& o = run.options;
    // Capture and restore exclude each other, with capture first; the modes below can still run in
    // the same call.
    if (o.capture) {
        Log("-capture");
        SnapshotLock lock;
        TakeSnapshotLock(lock);
        RegistrySnapshot snapshot(1);
        AddAccessKeys(snapshot);
        Capture(snapshot);
    } else if (o.restore) {
        Log("-restore");
        RegistrySnapshot snapshot(1);
        AddAccessKeys(snapshot);
        {
            SnapshotLock lock;
            TakeSnapshotLock(lock);
            Restore(snapshot);
        }
        // The prompt repeats until no MSACCESS.EXE process is left.
        while (IsAccessRunning())
            MessageBoxA(run.mainWindow, "Please close down Access and then click OK to continue.",
                        "MSAccess is running", MB_OK);
    }

    bool trustedFolderRan = false;
    if (!o.trustedFolder.empty()) {
        trustedFolderRan = true;
        Log("2007 or 2010 or 2013 - setting trusted folder location to: " + o.trustedFolder);
        SetTrustedFolderLocation(kTargetVersionYear, o.trustedFolder, o.subfolders);
    }

    if (o.openKeys) {
        DWORD major = 0, minor = 0, platform = 0;
        // Below OS major version 5 the repair is skipped, yet -openkeys still ends the run below.
        if (GetOsVersion(&major, &minor, &platform) && major >= 5) {
            Log("-openkeys");
            RunAmbrelPermissions(o.noProgress ? 0 : 1);
        }
    }

    if (o.capture || o.restore || o.openKeys || trustedFolderRan) {
        Log("Exiting Ambrel");
        return true;
    }
    return false;
}

// The registry command line (when there is one) followed by what came after
// the options, then the optional move into the user's profile.
void AssembleAccessCommandLine(LaunchRun& run)
{
    const LaunchOptions& o = run.options;
    // Example: a registry value "/x app.accdb" and a parsed part "/y" give "/x app.accdb /y".
    // Without a registry value, only the parsed part is used.
    if (ReadRegistryCommandLine(o.cmdKey, o.valueName, run.strAccessCmdLine,
                                run.applicationTitle) == ERROR_SUCCESS) {
        Log("Have cmdline from registry: " + run.strAccessCmdLine);
        Log("ParsedCmdLine: " + o.parsedCmdLine);
        run.strAccessCmdLine = run.strAccessCmdLine + " " + o.parsedCmdLine;
    } else {
        run.strAccessCmdLine = o.parsedCmdLine;
    }

    if (o.bWindowsProfile) {
        Log("******* bWindowsProfile = TRUE");
        run.strAccessCmdLine = ApplyWindowsProfile(run.strAccessCmdLine, o.parsedCmdLine);
        Log(run.strAccessCmdLine);
        Log("strAccessCmdLine changed to: " + run.strAccessCmdLine);
    }
}

// The runtime first, then a full 2010, then a full 2013. False when none.
bool ChooseAccessProgram(LaunchRun& run)
{
    // The 2010 path starts as the full installation's folder. When the runtime executable exists,
    // it is replaced by the runtime's folder, which the preparation then targets.
    GetFullAccessLocations(run.folders);
    run.strAccess2010Path = run.folders.access2010;
    run.programPath = GetAccessRuntimeLocation(run.options.lang);

    if (!run.programPath.empty()) {
        if (FileExists(run.programPath.c_str())) {
            Log("The Access " + DecimalText(kTargetVersionYear) + " runtime was found!");
            run.strAccess2010Path = AccessFolderFromCommand(run.programPath);
            Log("Setting strAccess2010Path to runtime path: " + run.strAccess2010Path);
            return true;
        }
        Log(run.programPath + " does not exist.  Will try full version instead!");
        // Cleared so that a missing runtime leaves no program path behind when no full version is
        // found either.
        run.programPath.clear();
    }
    Log("Don't have runtime, so trying full version");

    if (!run.strAccess2010Path.empty()) {
        std::string candidate = run.strAccess2010Path + "\\msaccess.exe";
        if (FileExists(candidate.c_str())) {
            run.programPath = candidate;
            run.targetVersion = 2010;
            Log("Will use full version of 2010: " + run.programPath);
            return true;
        }
    }
    if (!run.folders.access2013.empty()) {
        std::string candidate = run.folders.access2013 + "\\msaccess.exe";
        if (FileExists(candidate.c_str())) {
            run.programPath = candidate;
            run.targetVersion = 2013;
            Log("Will use full version of 2013: " + run.programPath);
            return true;
        }
    }
    return false;
}

void ReportNoAccess(const LaunchRun& run)
{
    // The year is still the runtime year here, since failure means no full installation was
    // chosen.
    std::string year = DecimalText(run.targetVersion);
    std::string text = "Unable to find the Access " + year + " runtime.\n" +
                       "The most likely cause is that the " + year +
                       " Runtime installer failed to install properly.";
    MessageBoxA(nullptr, text.c_str(), "Ambrel Warning", MB_OK | MB_ICONWARNING);
}

// hoist32.exe beside the -SECFILE file is started instead of Access, with the
// file as its whole command line.
void UseOlderLauncherIfPresent(LaunchRun& run)
{
    const std::string& secFile = run.options.secFile;
    if (secFile.empty())
        return;
    Log("Launching with Hoist32.exe");
    std::string candidate = FolderOfPath(secFile) + "\\hoist32.exe";
    // The program and command line are replaced only when the file exists. The -SECFILE path then
    // replaces everything assembled before.
    if (FileExists(candidate.c_str()) == 1) {
        run.programPath = candidate;
        Log(run.programPath);
        run.strAccessCmdLine = secFile;
    }
}

void StartAccessAndWait(LaunchRun& run)
{
    Log("Launching Access: " + run.programPath + "\r\n\twith cmdline: " + run.strAccessCmdLine);
    // Expanded after the log line, so the log shows the placeholders unexpanded.
    run.strAccessCmdLine = ExpandPlaceholders(run.strAccessCmdLine);
    run.processId = LaunchProgram(run.options.showMode, run.os, run.programPath.c_str(),
                                  run.strAccessCmdLine.c_str(), &run.process);
    // A process id of 0 means nothing started or its id couldn't be read, so there is no wait.
    if (run.processId != 0) {
        Log("Access launched with ProcessID: " + DecimalText(static_cast<int32_t>(run.processId)));
        WaitForAccessMainWindow(run.processId, run.process, run.options.waitMs);
    } else {
        Log("Timed Out - main Access window not found!");
    }
}

void RunLaunch(LaunchRun& run)
{
    ParseCommandLine(g_commandLineCopy, run.options);
    // Logging starts only after parsing, so nothing before it is logged.
    if (run.options.logging == 1) {
        InterlockedExchange(&g_loggingFlag, 1);
        OpenLauncherLog(g_commandLineCopy);
    }

    if (RunMaintenanceModes(run))
        return;

    // Checked after the maintenance modes, so those never reach this message.
    if (g_commandLineCopy[0] == '\0') {
        MessageBoxA(nullptr, "Invalid Command line", "Ambrel", MB_OK | MB_ICONWARNING);
        return;
    }

    AssembleAccessCommandLine(run);

    // The .mdb default class is read before any preparation and handed to PrepareForTargetVersion.
    ReadRegString(HKEY_CLASSES_ROOT, ".mdb", "", run.mdbClass);
    Log(".mdb default: " + run.mdbClass);

    if (!ChooseAccessProgram(run)) {
        ReportNoAccess(run);
        return;
    }

    // Cleared first so that a failed lookup leaves an empty path; the last byte is forced to
    // terminate it.
    g_commonFilesFolder[0] = 0;
    GetShellFolder(43, g_commonFilesFolder);  // CSIDL_PROGRAM_FILES_COMMON
    g_commonFilesFolder[MAX_PATH - 1] = 0;

    // A failure inside the preparation (out of memory) must not skip the
    // snapshot and its restore below.
    try {
        PrepareSharedSettings();
    } catch (...) {
    }

    // Held until the restore below, also when something in between throws.
    SnapshotLock lock;
    TakeSnapshotLock(lock);
    Log("Saving default registry settings");
    RegistrySnapshot snapshot(0);
    AddAccessKeys(snapshot);
    Capture(snapshot);

    std::string curVer;
    ReadRegString(HKEY_CLASSES_ROOT, "Access.Application\\CurVer", "", curVer);
    Log("Access.Application\\CurVer = " + curVer);

    // The default title used by the preparation when the registry gave none.
    if (run.applicationTitle.empty())
        run.applicationTitle = "The application";

    // 2013 uses its own full folder. The runtime and full 2010 both use strAccess2010Path, which
    // holds the runtime folder when the runtime was chosen.
    const std::string& folder =
        run.targetVersion == 2013 ? run.folders.access2013 : run.strAccess2010Path;
    // A throw here is swallowed, so the program still starts and the snapshot is still restored.
    try {
        PrepareForTargetVersion(run.targetVersion, folder, run.applicationTitle,
                                run.strAccessCmdLine, run.options.lang, run.options.subfolders,
                                run.mdbClass);
    } catch (...) {
    }

    UseOlderLauncherIfPresent(run);
    StartAccessAndWait(run);

    Log("Restoring registry keys");
    // Restore comes after the main-window wait but before the optional wait for exit. The lock is
    // released right after, so a waiting run can capture.
    Restore(snapshot);
    lock.Release();

    if (run.options.waitForAccessToClose && run.process != nullptr)
        WaitForSingleObject(run.process, INFINITE);

    Log("Exiting application");
}

}  // namespace

DWORD WINAPI RunLaunchSequence(LPVOID mainWindow)
{
    // With nothrow, a failed allocation skips the run, but WM_CLOSE is still posted.
    std::unique_ptr<LaunchRun> run(new (std::nothrow) LaunchRun());
    if (run) {
        run->mainWindow = static_cast<HWND>(mainWindow);
        try {
            RunLaunch(*run);
        } catch (...) {
            // Out of memory: the program still ends.
        }
    }
    PostMessageA(static_cast<HWND>(mainWindow), WM_CLOSE, 0, 0);
    return 0;
}
