/*
 * Writes the registry settings that an Access 2010 or 2013 launch needs. PrepareForTargetVersion
 * chooses one VersionConstants table and runs PrepareVersion. That function writes, in a fixed
 * order, the language, the last install, the engine component, the object library, CurVer, the
 * trusted location, first-run and the component registrations; afterwards the DDE setting is
 * written. g_commonFilesFolder must be filled before the preparation, because it is copied once at
 * the start of PrepareVersion. Log lines appear only when g_loggingFlag is 1.
 * PrepareSharedSettings is a separate step covering settings shared by all versions.
 */
#include "versionprep.h"

#include "componentregistrations.h"
#include "core/launcherlog.h"
#include "core/options.h"
#include "core/registry.h"
#include "core/system.h"
#include "core/text.h"
#include "registryrepair.h"
#include "trustedlocation.h"

// When this is left empty, the derived paths start at "\\Microsoft Shared".
char g_commonFilesFolder[MAX_PATH] = "";

namespace {

// One table per target version, so that PrepareVersion can run the same steps for both.
struct VersionConstants {
    int year;
    // Written to HKLM LastAccessInstall: 14 for 2010, 15 for 2013.
    DWORD lastAccessInstall;
    bool registersEngine;  // only 2010 carries the data-access engine component
    const char* expectedCurVer;
    const char* sharedFolder;  // below the common files folder
    const char* languageKey;
    const char* generalKey;
    // The prefix starts the version-specific log lines, for example "2010 - current MSACCOLB Path
    // is: ".
    const char* prefix;
};

const VersionConstants k2010 = {
    2010, 14, true, "Access.Application.14", "\\Microsoft Shared\\OFFICE14",
    "Software\\Microsoft\\Office\\14.0\\Common\\LanguageResources",
    "Software\\Microsoft\\Office\\14.0\\Common\\General", "2010 - "};
const VersionConstants k2013 = {
    2013, 15, false, "Access.Application.15", "\\Microsoft Shared\\OFFICE15",
    "Software\\Microsoft\\Office\\15.0\\Common\\LanguageResources",
    "Software\\Microsoft\\Office\\15.0\\Common\\General", "2013 - "};

const char kObjectLibraryKey[] = "TypeLib\\{4AFFC9A0-5F99-101B-AF4E-00AA003F0F07}\\9.0\\0\\win32";
const char kEngineComponentKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\"
    "87FA5D886C9174D44BCEB5FA380DE229";
const char kEngineComponentValue[] = "00004102110000000000000000F01FEC";

void Log(const std::string& line)
{
    if (g_loggingFlag == 1)
        LogLine(line);
}

// Registers the Access object library of the target folder; when the
// registration does not take effect, says so and offers the permissions repair.
void PrepareObjectLibrary(const VersionConstants& v, const OsKind& os,
                          const std::string& accessFolder, const std::string& applicationTitle)
{
    const std::string p = v.prefix;
    // Empty when the path cannot be read, so the first log line then ends right after the colon.
    std::string current = GetMSACCOLBPath();
    const std::string target = accessFolder + "\\MSACC.OLB";
    Log(p + "current MSACCOLB Path is: " + current);
    // The comparison ignores letter case: "C:\\X\\MSACC.OLB" and "c:\\x\\msacc.olb" are equal, so
    // nothing is registered.
    if (EqualsIgnoringAsciiCase(current, target))
        return;

    Log(p + "need to set MSACCOLB Path to: " + target);
    RegisterTypeLibrary(target.c_str());
    // Success is judged by reading the registered path again, not by what RegisterTypeLibrary
    // returned.
    current = GetMSACCOLBPath();
    if (EqualsIgnoringAsciiCase(current, target))
        return;

    Log(p + "error setting MSACCOLB Path to: " + target);
    Log("MSACCOLB Path still set to: " + current);
    // On the 9x family the failure is only logged and no question is asked.
    if (os.isWin9x)
        return;
    // After a yes, one more registration is tried. Its result is only logged; there is no further
    // check or question.
    if (OfferRegistryRepair(applicationTitle)) {
        RegisterTypeLibrary(target.c_str());
        Log(p + "After RunAmbrelPermissions. Register MSACCOLB to: " + target);
        Log("MSACCOLB Path now set to: " + GetMSACCOLBPath());
    }
}

std::string PrepareVersion(const VersionConstants& v, const std::string& applicationTitle,
                           const std::string& accessCmdLine, const std::string& accessFolder,
                           int32_t lang, int allowSubfolders)
{
    const std::string p = v.prefix;
    const std::string commonFiles = g_commonFilesFolder;
    OsKind os;

    // A code of zero or below leaves the language settings untouched.
    if (lang > 0) {
        Log(p + "LangCode set to: " + DecimalText(lang));
        WriteRegDword(HKEY_CURRENT_USER, v.languageKey, "UILanguage", static_cast<DWORD>(lang));
        WriteRegDword(HKEY_CURRENT_USER, v.languageKey, "HelpLanguage", static_cast<DWORD>(lang));
        WriteRegString(HKEY_CURRENT_USER, v.languageKey, "FollowSystemUI", "Off", 1);
    }

    WriteRegDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Office\\Common", "LastAccessInstall",
                  v.lastAccessInstall);

    if (v.registersEngine) {
        // Only k2010 has registersEngine, so the fixed OFFICE14 folder matches its sharedFolder.
        std::string engine = commonFiles + "\\Microsoft Shared\\OFFICE14\\ACECORE.DLL";
        WriteRegString(HKEY_LOCAL_MACHINE, kEngineComponentKey, kEngineComponentValue,
                       engine.c_str(), 1);
    }

    PrepareObjectLibrary(v, os, accessFolder, applicationTitle);

    // Written whatever the object library step ended with.
    WriteRegString(HKEY_CLASSES_ROOT, "Access.Application\\CurVer", "", v.expectedCurVer, 1);
    // The check runs right after the write, with the same expected text.
    CheckAccessCurVer(applicationTitle, v.expectedCurVer);

    // A command line without a database, such as "/runtime /excl", gives an empty folder and skips
    // the trusted location.
    std::string dbFolder = FolderOfPath(ExtractDatabasePath(accessCmdLine));
    if (!dbFolder.empty()) {
        Log(p + "strDBDirectory: " + dbFolder);
        Log("Calling SetTrustedFolderLocation: ");
        SetTrustedFolderLocation(v.year, dbFolder, allowSubfolders);
    }

    WriteRegDword(HKEY_CURRENT_USER, v.generalKey, "ShownFirstRunOptIn", 1);

    // The shared folder is appended to the common files folder, for example "C:\\Program
    // Files\\Common Files\\Microsoft Shared\\OFFICE14".
    RepairComponentRegistrations(accessFolder, commonFiles + v.sharedFolder);
    // The expected text is returned whatever any step ended with.
    return v.expectedCurVer;
}

}  // namespace

std::string GetMSACCOLBPath()
{
    std::string path;
    // Any read failure gives an empty path.
    if (ReadRegString(HKEY_CLASSES_ROOT, kObjectLibraryKey, "", path) != ERROR_SUCCESS)
        path.clear();
    return path;
}

void PrepareSharedSettings()
{
    static const char* const kFilters[] = {"GIF", "JPEG", "PICT", "TIFF"};
    for (const char* filter : kFilters) {
        std::string key = std::string("Software\\Microsoft\\Shared Tools\\Graphics Filters\\Import\\") +
                          filter + "\\Options";
        WriteRegString(HKEY_CURRENT_USER, key.c_str(), "ShowProgressDialog", "No", 1);
    }
    WriteRegDword(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\9.0\\Access", "UserData", 1);
    // Old Access versions would otherwise be asked over DDE to open the database.
    for (const char* version : {"8", "9", "10", "11"}) {
        std::string key = std::string("Access.Application.") + version + "\\shell\\open\\ddeexec";
        DeleteClassesTree(key.c_str());
    }
}

std::string PrepareAccess2010Registry(const std::string& applicationTitle,
                                      const std::string& accessCmdLine,
                                      const std::string& accessFolder, int32_t lang,
                                      int allowSubfolders)
{
    return PrepareVersion(k2010, applicationTitle, accessCmdLine, accessFolder, lang,
                          allowSubfolders);
}

std::string PrepareAccess2013Registry(const std::string& applicationTitle,
                                      const std::string& accessCmdLine,
                                      const std::string& accessFolder, int32_t lang,
                                      int allowSubfolders)
{
    return PrepareVersion(k2013, applicationTitle, accessCmdLine, accessFolder, lang,
                          allowSubfolders);
}

std::string PrepareForTargetVersion(int targetVersion, const std::string& accessFolder,
                                    const std::string& applicationTitle,
                                    const std::string& accessCmdLine, int32_t lang,
                                    int allowSubfolders, const std::string& mdbClass)
{
    // Any target other than 2013 gets the 2010 preparation; 2016, for example, uses k2010.
    std::string expected =
        targetVersion == 2013
            ? PrepareAccess2013Registry(applicationTitle, accessCmdLine, accessFolder, lang,
                                        allowSubfolders)
            : PrepareAccess2010Registry(applicationTitle, accessCmdLine, accessFolder, lang,
                                        allowSubfolders);
    // DDE requests stay answered only when .mdb belongs exactly to version 10.
    WriteRegDword(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\10.0\\Access\\Settings",
                  "Ignore DDE Requests", mdbClass == "Access.Application.10" ? 0 : 1);
    return expected;
}
