// Whole launches of the built launcher against the stand-in Access: what the
// preparation leaves in the registry while Access runs, and what it logs.
#include <gtest/gtest.h>

#include <msi.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "launchlog_fixture.h"
#include "process.h"
#include "testregistry.h"
#include "registryview.h"
#include "standin_fixture.h"

namespace {

const char kCurVerKey[] = "Access.Application\\CurVer";
const char kLibraryKey[] = "TypeLib\\{4AFFC9A0-5F99-101B-AF4E-00AA003F0F07}";
// The win32 path value of the type library at version 9.0, locale 0, in the usual
// TypeLib\{id}\version\locale\win32 layout; the tests expect it to name MSACC.OLB in the install
// folder.
const std::string kLibraryPathKey = std::string(kLibraryKey) + "\\9.0\\0\\win32";
const char kOffice[] = "Software\\Microsoft\\Office\\";
const char kFilters[] = "Software\\Microsoft\\Shared Tools\\Graphics Filters";
const char kCommonKey[] = "SOFTWARE\\Microsoft\\Office\\Common";
// Installer component data for the engine, read and written through InstallerDataView.
const char kEngineKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\"
    "87FA5D886C9174D44BCEB5FA380DE229";
const char kEngineValue[] = "00004102110000000000000000F01FEC";
// The same product and component as Windows Installer names them.
const char kEngineProduct[] = "{20140000-0011-0000-0000-0000000FF1CE}";
const char kEngineComponent[] = "{88D5AF78-19C6-4D47-B4EC-5BAF83D02E92}";
const char kAccessServerKey[] =
    "SOFTWARE\\Classes\\CLSID\\{73A4C9C1-D68D-11D0-98BF-00A0C90DC8D9}";
const char kEditorClassKey[] =
    "SOFTWARE\\Classes\\CLSID\\{2F7FC18E-292B-11D2-A795-DFAA798E9148}";
const char kOleDbClassKey[] = "SOFTWARE\\Classes\\CLSID\\{3BE786A0-0366-4F5C-9434-25CF162E475E}";
// Quoted because the folder name contains a space; the log and the trusted location record that
// folder in lower case.
const char kDatabase[] = "\"C:\\Quill Data\\Books.accdb\"";

std::string Office(const char* rest)
{
    return std::string(kOffice) + rest;
}

// The shared paths the tests expect are built under this folder plus "\Microsoft Shared\OFFICE14"
// or "OFFICE15"; the result is empty if the call fails.
std::string CommonFilesFolder()
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, folder);
    return folder;
}

// The engine's path as Windows Installer answers a 32-bit caller.
std::string EnginePathFromInstaller()
{
    char path[MAX_PATH] = "";
    DWORD size = sizeof path;
    // size counts the characters available in path; on failure path stays empty.
    MsiGetComponentPathA(kEngineProduct, kEngineComponent, path, &size);
    return path;
}

// Upper-cases in place so paths can be compared regardless of letter case; both sides of each such
// comparison go through it.
std::string Upper(std::string text)
{
    CharUpperA(&text[0]);
    return text;
}

// The lines from the CurVer line up to the start of Access, both left out.
Lines PreparationLines()
{
    Lines all = LogFileLines();
    // 28 and 18 are the lengths of the two prefixes, so compare(0, n, prefix) is 0 exactly when
    // the line starts with that prefix.
    auto from = std::find_if(all.begin(), all.end(), [](const std::string& l) {
        return l.compare(0, 28, "Access.Application\\CurVer = ") == 0;
    });
    // The search starts from the CurVer line, so a launch line earlier in the log is not taken.
    auto to = std::find_if(from, all.end(), [](const std::string& l) {
        return l.compare(0, 18, "Launching Access: ") == 0;
    });
    // A single marker line makes a missing launch show up plainly in the EXPECT_EQ output.
    if (from == all.end() || to == all.end())
        return {"(no launch in the log)"};
    return Lines(from + 1, to);
}

class PrepareLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from cleared keys, with both versions registered by RegisterFullAccess
        // with nullptr as the folder.
        Clear();
        for (int version : {14, 15})
            RegisterFullAccess(version, nullptr);
    }
    void TearDown() override
    {
        EndStandIns();
        Clear();
        for (int version : {14, 15})
            RegisterFullAccess(version, nullptr);
        // Only what a test recorded in runtime_ or folder_ is removed.
        if (runtime_)
            RemoveRuntime("0409");
        if (!folder_.empty())
            RemoveFolderTree(folder_);
    }
    // These are the values a launch writes for its version. The second launch in the runtime test
    // clears only these, so the trusted location from the first launch is still there.
    static void ClearVersionValues()
    {
        DeleteRegKey(HKEY_CLASSES_ROOT, kCurVerKey);
        DeleteRegKey(HKEY_CLASSES_ROOT, kLibraryKey);
        for (const char* key : {"14.0\\Common", "15.0\\Common", "10.0\\Access\\Settings"})
            DeleteRegKey(HKEY_CURRENT_USER, Office(key));
    }
    static void Clear()
    {
        ClearVersionValues();
        for (const char* key : {"14.0\\Access\\Security", "15.0\\Access\\Security"})
            DeleteRegKey(HKEY_CURRENT_USER, Office(key));
        DeleteRegKey(HKEY_CURRENT_USER, kFilters);
        DeleteRegKey(HKEY_CURRENT_USER, Office("9.0\\Access"));
        DeleteRegKey(HKEY_LOCAL_MACHINE, kCommonKey);
        // Deleted through both the installer view and the default view; on WOW64 these can be
        // different keys, as the runtime test checks.
        DeleteRegKey(HKEY_LOCAL_MACHINE, kEngineKey, InstallerDataView());
        DeleteRegKey(HKEY_LOCAL_MACHINE, kEngineKey);
        for (const char* key : {kAccessServerKey, kEditorClassKey, kOleDbClassKey})
            DeleteRegKey(HKEY_LOCAL_MACHINE, key);
        DeleteRegKey(HKEY_CLASSES_ROOT, ".mdb");
        for (int n = 8; n <= 11; ++n)
            DeleteRegKey(HKEY_CLASSES_ROOT, "Access.Application." + std::to_string(n));
        DeleteLogFile();
    }

    // Starts the launcher; once Access has its command line, checks run
    // while Access is still open (the launcher waits for it), then Access ends.
    template <class Checks>
    void LaunchAndCheck(const std::string& access, const std::string& arguments, Checks checks)
    {
        // Removes the last recorded command line so that an old one cannot end the wait.
        DeleteFileA((access + ".cmdline.txt").c_str());
        HANDLE launcher = StartProcess("\"" + WinPath(AMBREL_EXE) + "\" " + arguments);
        ASSERT_NE(launcher, nullptr);
        // Waits at most 300 × 50 ms, about 15 seconds, for the launched program to record its
        // command line.
        for (int i = 0; i < 300 && RecordedCommandLine(access).empty(); ++i)
            Sleep(50);
        EXPECT_NE(RecordedCommandLine(access), "") << arguments;
        // The checks run even when no command line arrived, so their failures add to the one
        // above.
        checks();
        EndStandIns();
        // The launcher waits for the launched program, so it can end only after EndStandIns; 30
        // seconds are allowed.
        EXPECT_EQ(WaitForSingleObject(launcher, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
        CloseHandle(launcher);
    }

    // Set by a test after InstallRuntime succeeds, so TearDown removes the runtime only in that
    // case.
    bool runtime_ = false;
    // A temp folder made by a test, removed in TearDown when not empty.
    std::string folder_;
};

TEST_F(PrepareLaunchTest, RuntimeLaunchWithLanguageAndSubfolders)
{
    ASSERT_TRUE(InstallRuntime("0409"));
    runtime_ = true;
    const std::string access = RuntimeExePath("0409");
    // The runtime's folder, upper-cased to match the Upper form of the paths read back.
    const std::string accessFolder = Upper(access.substr(0, access.rfind('\\')));
    const std::string library = accessFolder + "\\MSACC.OLB";
    // DDE topics for classes 8 to 11; during the launch their ddeexec keys must be gone while the
    // open keys remain.
    for (int n = 8; n <= 11; ++n)
        WriteRegText(HKEY_CLASSES_ROOT, "Access.Application." + std::to_string(n) +
                                       "\\shell\\open\\ddeexec\\Topic", "", "System");
    WriteRegText(HKEY_CLASSES_ROOT, ".mdb", "", "Access.Application.10");
    WriteRegText(HKEY_LOCAL_MACHINE, std::string(kAccessServerKey) + "\\LocalServer32", "", "old");
    // A data-access class: its server lives in the shared folder of the version.
    const std::string engineServer = std::string(kOleDbClassKey) + "\\InprocServer32";
    WriteRegText(HKEY_LOCAL_MACHINE, engineServer, "", "old");
    const std::string trusted = Office("14.0\\Access\\Security\\Trusted Locations");
    const std::string language = Office("14.0\\Common\\LanguageResources");
    // Values the restore puts back, each into the view it was read from.
    WriteRegText(HKEY_LOCAL_MACHINE, kEngineKey, kEngineValue, "C:\\Before\\ACECORE.DLL",
            InstallerDataView());
    // The value is 12 here, 14 while the launched program runs, and 12 again once the launcher has
    // ended.
    WriteRegNumber(HKEY_LOCAL_MACHINE, kCommonKey, "LastAccessInstall", 12);

    LaunchAndCheck(access, std::string("-LOGGING -LANG=1031 -SUBFOLDERS -WAIT=0 ") + kDatabase +
                               " /standin:stay=20000", [&] {
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, language, "UILanguage"), 1031);
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, language, "HelpLanguage"), 1031);
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, language, "FollowSystemUI"), "Off");
        for (const char* filter : {"GIF", "JPEG", "PICT", "TIFF"})
            EXPECT_EQ(RegText(HKEY_CURRENT_USER,
                              std::string(kFilters) + "\\Import\\" + filter + "\\Options",
                              "ShowProgressDialog"),
                      "No")
                << filter;
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, Office("9.0\\Access"), "UserData"), 1);
        for (int n = 8; n <= 11; ++n) {
            std::string key = "Access.Application." + std::to_string(n) + "\\shell\\open";
            EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, key)) << n;
            EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, key + "\\ddeexec")) << n;
        }
        EXPECT_EQ(
            RegNumber(HKEY_CURRENT_USER, Office("14.0\\Common\\General"), "ShownFirstRunOptIn"), 1);
        EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, kCommonKey, "LastAccessInstall"), 14);
        const std::string engine = CommonFilesFolder() + "\\Microsoft Shared\\OFFICE14\\ACECORE.DLL";
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kEngineKey, kEngineValue, InstallerDataView()),
                  engine);
        EXPECT_EQ(EnginePathFromInstaller(), engine);
        EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, kCommonKey, "LastAccessInstall"), 14);
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVerKey, ""), "Access.Application.14");
        EXPECT_EQ(Upper(RegText(HKEY_CLASSES_ROOT, kLibraryPathKey, "")), library);
        EXPECT_EQ(
            RegText(HKEY_LOCAL_MACHINE, std::string(kAccessServerKey) + "\\LocalServer32", ""),
            accessFolder + "\\MSACCESS.EXE");
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, engineServer, ""),
                  CommonFilesFolder() + "\\Microsoft Shared\\OFFICE14\\ACEOLEDB.DLL");
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, Office("10.0\\Access\\Settings"),
                            "Ignore DDE Requests"),
                  0);
    });
    // After the launcher ends, both the installer value and the Windows Installer answer give the
    // path written before the launch.
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kEngineKey, kEngineValue, InstallerDataView()),
              "C:\\Before\\ACECORE.DLL");
    EXPECT_EQ(EnginePathFromInstaller(), "C:\\Before\\ACECORE.DLL");
    EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, kCommonKey, "LastAccessInstall"), 12);
    if (RunsOnWow64()) {
        // Nothing of the Installer's data went to the 32-bit view.
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kEngineKey, ProgramsView()));
    }
    // "current MSACCOLB Path is: " ends empty here, with the type library key removed by Clear;
    // the database folder appears in lower case.
    EXPECT_EQ(PreparationLines(),
              Lines({"2010 - LangCode set to: 1031", "2010 - current MSACCOLB Path is: ",
                     "2010 - need to set MSACCOLB Path to: " + library,
                     "2010 - strDBDirectory: c:\\quill data", "Calling SetTrustedFolderLocation: ",
                     "SetTrustedFolderLocation: " + trusted}));
    std::vector<std::string> entries = RegSubkeys(HKEY_CURRENT_USER, trusted);
    // There is exactly one trusted location, holding the folder with a trailing backslash and
    // AllowSubfolders 1 from -SUBFOLDERS.
    ASSERT_EQ(entries.size(), 1u);
    const std::string entry = trusted + "\\" + entries[0];
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, entry, "Path"), "c:\\quill data\\");
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, entry, "AllowSubfolders"), 1);

    // Again without the options, for the same folder and another .mdb class.
    ClearVersionValues();
    DeleteLogFile();
    // The .mdb class now differs from the key name only in letter case.
    WriteRegText(HKEY_CLASSES_ROOT, ".mdb", "", "access.application.10");
    LaunchAndCheck(access, std::string("-LOGGING -WAIT=0 ") + kDatabase + " /standin:stay=20000",
                   [&] {
        for (const char* value : {"UILanguage", "HelpLanguage", "FollowSystemUI"})
            EXPECT_FALSE(RegGetValueA(HKEY_CURRENT_USER, language.c_str(), value, RRF_RT_ANY,
                                      nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                << value;
        // This launch expects 1 where the first launch expected 0.
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, Office("10.0\\Access\\Settings"),
                            "Ignore DDE Requests"),
                  1);
    });
    // Without -LANG there is no LangCode line; the other lines match the first launch.
    EXPECT_EQ(PreparationLines(),
              Lines({"2010 - current MSACCOLB Path is: ",
                     "2010 - need to set MSACCOLB Path to: " + library,
                     "2010 - strDBDirectory: c:\\quill data", "Calling SetTrustedFolderLocation: ",
                     "SetTrustedFolderLocation: " + trusted}));
    // The subkey names are the same as after the first launch, so the existing entry is reused
    // rather than added again.
    EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, trusted), entries);
}

TEST_F(PrepareLaunchTest, OnlyFullAccess2013)
{
    // Copies the files into a fresh temp folder and registers version 15 there; version 14 keeps
    // the registration SetUp gave it.
    folder_ = MakeTempFolder("qmprep15_");
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder_, "MSACCESS.EXE"));
    ASSERT_TRUE(CopyStandIn("MSACC.OLB", folder_, "MSACC.OLB"));
    RegisterFullAccess(15, folder_.c_str());
    const std::string accessFolder = Upper(folder_);
    const std::string library = accessFolder + "\\MSACC.OLB";
    // A version 15 launch must leave this installer value as written.
    WriteRegText(HKEY_LOCAL_MACHINE, kEngineKey, kEngineValue, "left alone", InstallerDataView());
    // Old values the launch rewrites: the editor bitmap points into the install folder, and the
    // OLE DB server into the OFFICE15 shared folder.
    WriteRegText(HKEY_LOCAL_MACHINE, std::string(kEditorClassKey) + "\\ToolboxBitmap32", "", "old");
    WriteRegText(HKEY_LOCAL_MACHINE, std::string(kOleDbClassKey) + "\\InprocServer32", "", "old");
    const std::string trusted = Office("15.0\\Access\\Security\\Trusted Locations");

    LaunchAndCheck(folder_ + "\\MSACCESS.EXE",
                   std::string("-LOGGING -LANG=1031 -WAIT=0 ") + kDatabase + " /standin:stay=20000",
                   [&] {
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, Office("15.0\\Common\\LanguageResources"),
                            "UILanguage"),
                  1031);
        // Nothing is written for version 14 during this launch.
        EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, Office("14.0\\Common")));
        EXPECT_EQ(
            RegNumber(HKEY_CURRENT_USER, Office("15.0\\Common\\General"), "ShownFirstRunOptIn"), 1);
        EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, kCommonKey, "LastAccessInstall"), 15);
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kEngineKey, kEngineValue, InstallerDataView()),
                  "left alone");
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVerKey, ""), "Access.Application.15");
        EXPECT_EQ(Upper(RegText(HKEY_CLASSES_ROOT, kLibraryPathKey, "")), library);
        EXPECT_EQ(
            RegText(HKEY_LOCAL_MACHINE, std::string(kEditorClassKey) + "\\ToolboxBitmap32", ""),
            accessFolder + "\\MSRTEDIT.DLL, 101");
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, std::string(kOleDbClassKey) + "\\InprocServer32", ""),
                  CommonFilesFolder() + "\\Microsoft Shared\\OFFICE15\\ACEOLEDB.DLL");
    });
    // The same lines as in the runtime test, with the 2013 prefix and the copied folder's library
    // path.
    EXPECT_EQ(PreparationLines(),
              Lines({"2013 - LangCode set to: 1031", "2013 - current MSACCOLB Path is: ",
                     "2013 - need to set MSACCOLB Path to: " + library,
                     "2013 - strDBDirectory: c:\\quill data", "Calling SetTrustedFolderLocation: ",
                     "SetTrustedFolderLocation: " + trusted}));
    std::vector<std::string> entries = RegSubkeys(HKEY_CURRENT_USER, trusted);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, trusted + "\\" + entries[0], "Path"), "c:\\quill data\\");
    // No trusted locations were added for version 14.
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, Office("14.0\\Access\\Security")));
}

}  // namespace
