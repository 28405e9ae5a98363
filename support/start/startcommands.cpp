/*
 * Implements the two exported start commands. Both first run PrepareStart, which unquotes the
 * path, refuses backups, hands a QIF file over, stops if the product window is open, and records
 * the request in the settings. Only then, on a dual install, is the generation's format set
 * registered and the launcher started with ShellExecuteA. Version 6 also needs the Access 2010
 * runtime's uninstall entry and, without it, reports the fault to the error-log host instead.
 */
#include "startcommands.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "common/paths.h"
#include "datafile.h"
#include "formats.h"
#include "starttext.h"
#include "support/settingswriter.h"
#include "support/utilities.h"
#include "web/webpage.h"

namespace {

const char kRuntimeUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Office14.AccessRT";
const char kRunTimeOptionsKey[] =
    "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Run-Time Options";

// The steps both generations share. False when the start was refused; the
// start command then returns 1.
bool PrepareStart(bool demo, char* path)
{
    // Quotes are stripped first so that the backup and QIF checks see the bare path.
    if (path != nullptr)
        PathUnquoteSpacesA(path);
    if (RefuseBackupFile(path))
        return false;
    bool qifGiven = HandOverQifFile(path);
    if (CheckOpenInstance(demo, qifGiven, false))
        return false;
    // Settings are written only once every refusal check has passed, so a refused start leaves
    // them as they were.
    WriteSetting(kSettingRunDemo, demo ? "Y" : "N", 1);
    if (!demo && path != nullptr && path[0] != 0)
        WriteSetting(kSettingFileToOpen, path, 1);
    // CheckOpenInstance treats a stored handle of -1 like no window.
    WriteSetting(kSettingHWnd, "-1", 1);
    return true;
}

bool IsDualInstall()
{
    char text[MAX_PATH];
    // A missing value, or any text not starting with 1, counts as a single install and skips the
    // format rows.
    return ReadRegistryText(HKEY_LOCAL_MACHINE, kProductRootKey, "DualInstall", text, sizeof text) &&
           text[0] == '1';
}

std::string InstallDir()
{
    char folder[MAX_PATH];
    // Without the value the folder is empty, leaving bare file names such as System.mdw in the
    // Access command line.
    if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kRunTimeOptionsKey, "InstallDir", folder, sizeof folder))
        return std::string();
    return folder;
}

LONG ShellResult(HINSTANCE result)
{
    // ShellExecuteA reports its status through the returned handle value; a value above 32 means
    // success.
    return static_cast<LONG>(reinterpret_cast<INT_PTR>(result));
}

}  // namespace

extern "C" LONG WINAPI RunQuillmark(LONG demo, char* path)
{
    // Only the low byte counts: 0x100 starts the full product, 0x01 the demo.
    bool demoRequested = (demo & 0xFF) != 0;
    if (!PrepareStart(demoRequested, path))
        return 1;
    if (IsDualInstall())
        RegisterVersion5Formats();

    char ambrelPath[MAX_PATH] = "";
    ReadSetting(kSettingAmbrelPath, ambrelPath, sizeof ambrelPath, "");
    char program[MAX_PATH] = "";
    char folder[MAX_PATH] = "";
    FileNameOfPath(ambrelPath, program, sizeof program, true);
    GetFolderOfPath(ambrelPath, folder, sizeof folder);
    std::string parameters = Version5Parameters();
    return ShellResult(
        ShellExecuteA(nullptr, "open", program, parameters.c_str(), folder, SW_SHOWNORMAL));
}

extern "C" LONG WINAPI RunQuillmark6(LONG demo, char* path)
{
    bool demoRequested = (demo & 0xFF) != 0;
    if (!PrepareStart(demoRequested, path))
        return 1;
    if (IsDualInstall())
        RegisterVersion6Formats();

    char version[MAX_PATH];
    if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kRuntimeUninstallKey, "DisplayVersion", version,
                          sizeof version)) {
        MessageBoxA(nullptr,
                    "It looks as though the MS Access 2010 Runtime is not installed.  Please "
                    "reinstall Quillmark Rivavuze 6!",
                    "Quillmark Rivavuze", MB_OK | MB_ICONEXCLAMATION);
        std::string report = std::string("http://") + kErrorLogHost + kRuntimeMissingReportPath;
        return GetWebPage(report.c_str());
    }

    char common[MAX_PATH] = "";
    SHGetSpecialFolderPathA(nullptr, common, CSIDL_PROGRAM_FILES_COMMON, FALSE);
    std::string program = std::string(common) + "\\Vellory Software\\Ambrel3_2010.exe";
    std::string workgroupFolder = InstallDir();
    std::string databaseFolder = InstallDir();
    std::string parameters = Version6Parameters(workgroupFolder, databaseFolder);
    return ShellResult(ShellExecuteA(nullptr, "open", program.c_str(), parameters.c_str(), "",
                                     SW_SHOWNORMAL));
}
