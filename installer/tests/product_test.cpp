// The product as a user gets it: installed from Quillmark.msi, started with
// Quillmark.exe, which asks Quillmark32.dll to start Ambrel3_2010.exe, which
// starts (stand-in) Access. Everything runs as separate processes.
#include <gtest/gtest.h>

#include <msi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "fileversion.h"
#include "msgboxrobot.h"
#include "process.h"
#include "testregistry.h"
#include "registryview.h"
#include "standin_fixture.h"

namespace {

const char kProductKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze";
const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";

std::string ProgramFiles(int csidl)
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, folder);
    return folder;
}

std::string InstallFolder()
{
    return ProgramFiles(CSIDL_PROGRAM_FILES) + "\\Quillmark Rivavuze";
}

std::string InstalledExe()
{
    return InstallFolder() + "\\Quillmark.exe";
}

// msiexec's exit code for a package given by its Unix path, quietly.
DWORD Msiexec(const char* action, const char* package, const std::string& properties = "")
{
    DWORD code = 1234;
    EXPECT_TRUE(RunProcess(std::string("msiexec ") + action + " \"" + WinPath(package) + "\" /qn " +
                               properties,
                           180000, &code));
    return code;
}

// A text value (null name: the default value), or "(none)".
std::string RegistryText(HKEY root, const std::string& key, const char* name, REGSAM view = 0)
{
    std::string text = RegText(root, key, name, view);
    return text == "(absent)" ? "(none)" : text;
}

std::string UserSetting(const char* name)
{
    return RegistryText(HKEY_CURRENT_USER, kSettingsKey, name);
}

std::string MachineValue(const char* key, const char* name)
{
    return RegistryText(HKEY_LOCAL_MACHINE, key, name);
}

const char kUpgradeCode[] = "{FEDA5A5A-7AD6-4542-9D5E-92A02ADF87CA}";

// The installed products of this product line (one after any install).
std::vector<std::string> RelatedProducts()
{
    std::vector<std::string> codes;
    char code[39];
    for (DWORD i = 0; MsiEnumRelatedProductsA(kUpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i)
        codes.push_back(code);
    return codes;
}

std::string ProductInfo(const std::string& code, const char* property)
{
    char value[MAX_PATH] = "";
    DWORD size = sizeof value;
    if (MsiGetProductInfoA(code.c_str(), property, value, &size) != ERROR_SUCCESS)
        return "(none)";
    return value;
}

std::string FileVersion(const std::string& path)
{
    FileVersionInfo version(path);
    return version.Loaded() ? version.String("FileVersion") : "(none)";
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The all-users Start menu on Windows; Wine's msiexec puts a per-machine
// package's shortcuts in the installing user's Start menu.
std::string StartMenuFolder()
{
    std::string common = ProgramFiles(CSIDL_COMMON_PROGRAMS) + "\\Quillmark Rivavuze";
    std::string user = ProgramFiles(CSIDL_PROGRAMS) + "\\Quillmark Rivavuze";
    return GetFileAttributesA(user.c_str()) != INVALID_FILE_ATTRIBUTES ? user : common;
}

struct Shortcut {
    bool loaded = false;
    std::string target, arguments, workingFolder, iconFile;
};

Shortcut ReadShortcut(const std::string& path)
{
    Shortcut shortcut;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return shortcut;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        std::wstring wide(path.begin(), path.end());
        if (SUCCEEDED(file->Load(wide.c_str(), STGM_READ))) {
            char text[MAX_PATH] = "";
            int icon = 0;
            shortcut.loaded = true;
            link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
            shortcut.target = text;
            link->GetArguments(text, sizeof text);
            shortcut.arguments = text;
            link->GetWorkingDirectory(text, sizeof text);
            shortcut.workingFolder = text;
            link->GetIconLocation(text, sizeof text, &icon);
            shortcut.iconFile = text;
        }
        file->Release();
    }
    link->Release();
    return shortcut;
}

std::string ClassesValue(const char* key)
{
    return RegistryText(HKEY_CLASSES_ROOT, key, nullptr);
}

void ClearStartSettings()
{
    for (const char* name : {"RunDemo", "FileToOpen", "hWnd", "LastQuillmarkOpenedInDataFolder"})
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kSettingsKey, name);
}

// Waits until the stand-in Access has recorded a command line (the launcher
// runs on after Quillmark.exe has ended).
std::string WaitForAccessCommandLine(DWORD timeoutMs = 30000)
{
    std::string exe = RuntimeExePath("0409");
    for (DWORD waited = 0; waited < timeoutMs; waited += 200) {
        std::string line = RecordedCommandLine(exe);
        if (!line.empty())
            return line;
        Sleep(200);
    }
    return std::string();
}

void ForgetAccessCommandLine()
{
    DeleteFileA((RuntimeExePath("0409") + ".cmdline.txt").c_str());
}

// Runs a program, answering the message box it shows with the given button;
// the box's caption, or "" when none came.
std::string RunAnswering(const std::string& commandLine, int button, DWORD* exitCode)
{
    HANDLE process = StartProcess(commandLine);
    EXPECT_NE(process, nullptr);
    if (process == nullptr)
        return std::string();
    MessageBoxRobot robot(button, 20000, GetProcessId(process));
    bool answered = robot.Wait();
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    GetExitCodeProcess(process, exitCode);
    CloseHandle(process);
    return answered ? robot.Seen().caption : std::string();
}

// Waits (up to 30 s) until no Ambrel3_2010.exe runs any more.
void WaitForLaunchersToEnd()
{
    for (int i = 0; i < 150 && IsProcessRunning("Ambrel3_2010.exe"); ++i)
        Sleep(200);
    EXPECT_FALSE(IsProcessRunning("Ambrel3_2010.exe")) << "the launcher did not end";
}

class ProductTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(InstallRuntime("0409"));
        ASSERT_EQ(Msiexec("/i", QUILLMARK_MSI), 0u);
    }
    // Uninstalling takes away the programs and the values the installer wrote.
    static void TearDownTestSuite()
    {
        EndStandIns();
        EXPECT_EQ(Msiexec("/x", QUILLMARK_MSI), 0u);
        RemoveRuntime("0409");
        std::string ambrel =
            ProgramFiles(CSIDL_PROGRAM_FILES_COMMON) + "\\Vellory Software\\Ambrel3_2010.exe";
        for (const std::string& file : {InstalledExe(), InstallFolder() + "\\Quillmark32.dll", ambrel})
            EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << file;
        EXPECT_EQ(MachineValue(kProductKey, "CmdLine"), "(none)");
        EXPECT_EQ(MachineValue(kSettingsKey, "AmbrelPath"), "(none)");
        EXPECT_EQ(MachineValue((std::string(kProductKey) + "\\Run-Time Options").c_str(), "InstallDir"),
                  "(none)");
    }
    void SetUp() override
    {
        ClearStartSettings();
        ForgetAccessCommandLine();
    }
    // Every start goes on in the launcher after Quillmark.exe has ended; let
    // it finish before the next start or the uninstall.
    void TearDown() override
    {
        WaitForLaunchersToEnd();
        EndStandIns();
    }

    static DWORD RunQuillmark(const std::string& arguments)
    {
        DWORD code = 1234;
        EXPECT_TRUE(RunProcess("\"" + InstalledExe() + "\" " + arguments, 60000, &code));
        return code;
    }
};

TEST_F(ProductTest, InstallerLaysOutTheProduct)
{
    std::string folder = InstallFolder();
    for (const char* file : {"\\Quillmark.exe", "\\Quillmark32.dll"})
        EXPECT_NE(GetFileAttributesA((folder + file).c_str()), INVALID_FILE_ATTRIBUTES) << file;
    EXPECT_NE(GetFileAttributesA((folder + "\\Email").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    std::string ambrel = ProgramFiles(CSIDL_PROGRAM_FILES_COMMON) + "\\Vellory Software\\Ambrel3_2010.exe";
    EXPECT_NE(GetFileAttributesA(ambrel.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(MachineValue(kSettingsKey, "AmbrelPath"), ambrel);
    EXPECT_EQ(MachineValue(kSettingsKey, "InstallPath"), folder + "\\");
    EXPECT_EQ(MachineValue((std::string(kProductKey) + "\\Run-Time Options").c_str(), "InstallDir"),
              folder + "\\");
    EXPECT_EQ(MachineValue((std::string(kProductKey) + "\\Run-Time Options").c_str(), "TitleBar"),
              "Quillmark Rivavuze");
    EXPECT_EQ(MachineValue(kProductKey, "CmdLine"), "\"" + folder + "\\Quillmark.accdb\" /runtime");
    // Where a 64-bit reader finds them on 64-bit Windows (Wow6432Node).
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, NativeSoftwareKey(kProductKey + 9), "CmdLine",
                           KEY_WOW64_64KEY),
              "\"" + folder + "\\Quillmark.accdb\" /runtime");
    if (RunsOnWow64()) {
        EXPECT_EQ(folder.find(EnvironmentText("ProgramFiles(x86)") + "\\"), 0u) << folder;
        EXPECT_EQ(ambrel.find(EnvironmentText("CommonProgramFiles(x86)") + "\\"), 0u) << ambrel;
    }
}

TEST_F(ProductTest, StartMenuAndDataFileType)
{
    CoInitialize(nullptr);
    const std::string exe = InstalledExe();
    struct {
        const char* name;
        const char* arguments;
    } shortcuts[] = {{"Quillmark Rivavuze", ""}, {"Quillmark Rivavuze Demo", "/demo"}};
    for (const auto& expected : shortcuts) {
        Shortcut shortcut = ReadShortcut(StartMenuFolder() + "\\" + expected.name + ".lnk");
        ASSERT_TRUE(shortcut.loaded) << expected.name;
        EXPECT_EQ(lstrcmpiA(shortcut.target.c_str(), exe.c_str()), 0) << shortcut.target;
        EXPECT_EQ(shortcut.arguments, expected.arguments);
        EXPECT_EQ(lstrcmpiA(shortcut.workingFolder.c_str(), (InstallFolder() + "\\").c_str()), 0)
            << shortcut.workingFolder;
        EXPECT_FALSE(shortcut.iconFile.empty()) << expected.name;
    }
    CoUninitialize();

    EXPECT_EQ(ClassesValue(".qm"), "QuillmarkRivavuze.DataFile");
    EXPECT_EQ(ClassesValue("QuillmarkRivavuze.DataFile\\shell\\open\\command"),
              "\"" + exe + "\" \"%1\"");
    EXPECT_EQ(ClassesValue("QuillmarkRivavuze.DataFile\\DefaultIcon"), "\"" + exe + "\",0");

    std::vector<std::string> products = RelatedProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(ProductInfo(products[0], INSTALLPROPERTY_PUBLISHER), "Brindlewood Software Ltd");
    EXPECT_EQ(ProductInfo(products[0], INSTALLPROPERTY_VERSIONSTRING), QUILLMARK_VERSION);
    EXPECT_EQ(FileVersion(exe), QUILLMARK_VERSION);
    EXPECT_EQ(FileVersion(InstallFolder() + "\\Quillmark32.dll"), QUILLMARK_VERSION);
}

// What Explorer does on a double-click.
TEST_F(ProductTest, DataFileOpensThroughTheShell)
{
    CreateDirectoryA("C:\\My Data", nullptr);
    const std::string data = "C:\\My Data\\Books.qm";
    ASSERT_TRUE(WriteWholeFile(data, "data"));
    HINSTANCE result = ShellExecuteA(nullptr, "open", data.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
    std::string accessLine = WaitForAccessCommandLine();
    EXPECT_NE(accessLine.find("\"" + InstallFolder() + "\\Quillmark.accdb\" /runtime"),
              std::string::npos)
        << accessLine;
    EXPECT_EQ(UserSetting("FileToOpen"), data);
    EXPECT_EQ(UserSetting("RunDemo"), "N");
    DeleteFileA(data.c_str());
}

TEST_F(ProductTest, DemoStartsAccessThroughTheLauncher)
{
    EXPECT_EQ(RunQuillmark("/DEMO"), 0u);
    std::string accessLine = WaitForAccessCommandLine();
    EXPECT_NE(accessLine.find("\"" + InstallFolder() + "\\Quillmark.accdb\" /runtime"),
              std::string::npos)
        << accessLine;
    EXPECT_EQ(UserSetting("RunDemo"), "Y");
    EXPECT_EQ(UserSetting("hWnd"), "-1");
    EXPECT_EQ(UserSetting("FileToOpen"), "(none)");
}

// Bytes above 127 in the program's own path and in the data file's, as
// Windows passes them to a process.
TEST_F(ProductTest, CommandLinesWithLettersAbove127)
{
    std::string folder = MakeTempFolder("qmbytes");
    std::string accented = folder + "\\\xC9t\xE9";
    ASSERT_TRUE(CreateDirectoryA(accented.c_str(), nullptr));
    for (const char* file : {"\\Quillmark.exe", "\\Quillmark32.dll"})
        ASSERT_TRUE(CopyFileA((InstallFolder() + file).c_str(), (accented + file).c_str(), FALSE));
    ASSERT_EQ(accented.find(' '), std::string::npos) << "the test needs a path without blanks";
    DWORD code = 1234;
    EXPECT_TRUE(RunProcess(accented + "\\Quillmark.exe /demo", 60000, &code));
    EXPECT_EQ(UserSetting("RunDemo"), "Y");
    EXPECT_FALSE(WaitForAccessCommandLine().empty());
    WaitForLaunchersToEnd();
    EndStandIns();
    RemoveFolderTree(folder);

    ClearStartSettings();
    ForgetAccessCommandLine();
    const std::string data = "C:\\Donn\xE9" "es\\Livres \xC4.qm";
    EXPECT_EQ(RunQuillmark("\"" + data + "\""), 0u);
    EXPECT_EQ(UserSetting("FileToOpen"), data);
    EXPECT_FALSE(WaitForAccessCommandLine().empty()) << data;
}

TEST_F(ProductTest, SharingConflictPromptInACloudFolder)
{
    std::string dropbox = MakeTempFolder("qmcloud") + "\\Dropbox";
    CreateDirectoryA(dropbox.c_str(), nullptr);
    std::string data = dropbox + "\\Books.qm";
    ASSERT_TRUE(WriteWholeFile(data, "data"));
    // The installer records the install folder, so Access 2010 lock files
    // count (what the answers do is the launcher's own test).
    ASSERT_TRUE(WriteWholeFile(dropbox + "\\Books.LACCDB", ""));

    DWORD code = 1234;
    EXPECT_EQ(RunAnswering("\"" + InstalledExe() + "\" " + data, IDNO, &code),
              "Possible Sharing Conflict");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(UserSetting("FileToOpen"), "(none)");
    RemoveFolderTree(dropbox.substr(0, dropbox.size() - 8));
}

TEST_F(ProductTest, InstallLogIsRewrittenOnceAtTheFirstStart)
{
    std::string folder = InstallFolder();
    std::string keptFolder = folder + "\\Install File";
    CreateDirectoryA(keptFolder.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(keptFolder + "\\Setup.exe", std::string(987, 'x')));
    ASSERT_TRUE(WriteWholeFile(folder + "\\INSTALL.LOG",
                               "Title: Quillmark Rivavuze\r\nSource: D:\\Setup.exe\r\nEnd\r\n"));
    HKEY settings;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &settings, nullptr), 0);
    RegSetValueExA(settings, "InstallerFilename", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>("Setup.exe"), 10);
    RegCloseKey(settings);

    EXPECT_EQ(RunQuillmark("/demo"), 0u);
    EXPECT_FALSE(WaitForAccessCommandLine().empty());
    std::string first;
    ASSERT_TRUE(ReadWholeFile(folder + "\\INSTALL.LOG", first));
    EXPECT_EQ(first.rfind("Title: Quillmark Rivavuze\r\nSource: " + keptFolder + "\\Setup.exe | ", 0), 0u)
        << first;
    EXPECT_NE(first.find(" | 987\r\nEnd\r\n"), std::string::npos) << first;
    EXPECT_EQ(MachineValue(kSettingsKey, "InstallerFilename"), "(none)");
    EndStandIns();

    ForgetAccessCommandLine();
    ASSERT_TRUE(WriteWholeFile(keptFolder + "\\Setup.exe", std::string(5, 'y')));
    EXPECT_EQ(RunQuillmark("/demo"), 0u);
    EXPECT_FALSE(WaitForAccessCommandLine().empty());
    std::string second;
    ASSERT_TRUE(ReadWholeFile(folder + "\\INSTALL.LOG", second));
    EXPECT_EQ(second, first);
    DeleteFileA((folder + "\\INSTALL.LOG").c_str());
    RemoveFolderTree(keptFolder);
}

// Upgrades, a refused downgrade and the uninstall, with the user's mail,
// data file and settings in place throughout.
class ProductLifecycleTest : public ::testing::Test {
protected:
    // One product of the line, of this version, with files of that build.
    static void ExpectInstalled(const char* version)
    {
        std::vector<std::string> products = RelatedProducts();
        ASSERT_EQ(products.size(), 1u);
        EXPECT_EQ(ProductInfo(products[0], INSTALLPROPERTY_VERSIONSTRING), version);
        EXPECT_EQ(FileVersion(InstalledExe()), version);
        EXPECT_EQ(FileVersion(InstallFolder() + "\\Quillmark32.dll"), version);
        EXPECT_TRUE(Exists(StartMenuFolder() + "\\Quillmark Rivavuze.lnk"));
        EXPECT_EQ(ClassesValue(".qm"), "QuillmarkRivavuze.DataFile");
    }
    void ExpectUsersThingsKept()
    {
        EXPECT_TRUE(Exists(mail_)) << "queued mail lost";
        EXPECT_TRUE(Exists(data_)) << "data file lost";
        EXPECT_EQ(UserSetting("DatafilePath"), data_);
    }
    std::string mail_, data_;
};

TEST_F(ProductLifecycleTest, UpgradeDowngradeAndUninstallKeepTheUsersThings)
{
    ASSERT_TRUE(RelatedProducts().empty()) << "an earlier test left the product installed";
    ASSERT_EQ(Msiexec("/i", QUILLMARK_MSI), 0u);
    ExpectInstalled(QUILLMARK_VERSION);

    mail_ = InstallFolder() + "\\Email\\Queued.txt";
    ASSERT_TRUE(WriteWholeFile(mail_, "To: <a@example.org>\r\nFrom: <b@example.org>\r\n"));
    CreateDirectoryA("C:\\My Data", nullptr);
    data_ = "C:\\My Data\\Kept.qm";
    ASSERT_TRUE(WriteWholeFile(data_, "data"));
    HKEY settings;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &settings, nullptr), 0);
    RegSetValueExA(settings, "DatafilePath", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(data_.c_str()),
                   static_cast<DWORD>(data_.size() + 1));
    RegCloseKey(settings);

    // A rebuild of the same version replaces the installed one and puts back
    // what was missing. (Wine's msiexec may report a replacement with a
    // non-zero code although it completed; the installed state decides.)
    std::string library = InstallFolder() + "\\Quillmark32.dll";
    ASSERT_TRUE(DeleteFileA(library.c_str()));
    std::string before = RelatedProducts()[0];
    Msiexec("/i", REBUILT_MSI);
    ExpectInstalled(QUILLMARK_VERSION);
    EXPECT_NE(RelatedProducts()[0], before) << "the rebuild did not replace the installed one";
    EXPECT_TRUE(Exists(library));
    ExpectUsersThingsKept();

    // A later version replaces it in one install.
    Msiexec("/i", NEXT_MSI);
    ExpectInstalled(NEXT_VERSION);
    ExpectUsersThingsKept();

    // The older one is refused and changes nothing.
    EXPECT_NE(Msiexec("/i", QUILLMARK_MSI), 0u);
    ExpectInstalled(NEXT_VERSION);

    EXPECT_EQ(Msiexec("/x", NEXT_MSI), 0u);
    EXPECT_TRUE(RelatedProducts().empty());
    for (const std::string& gone :
         {InstalledExe(), library, ProgramFiles(CSIDL_PROGRAMS) + "\\Quillmark Rivavuze",
          ProgramFiles(CSIDL_COMMON_PROGRAMS) + "\\Quillmark Rivavuze"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_EQ(ClassesValue(".qm"), "(none)");
    EXPECT_EQ(ClassesValue("QuillmarkRivavuze.DataFile\\shell\\open\\command"), "(none)");
    EXPECT_EQ(MachineValue(kProductKey, "CmdLine"), "(none)");
    ExpectUsersThingsKept();

    DeleteFileA(mail_.c_str());
    DeleteFileA(data_.c_str());
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "DatafilePath");
}

// Installed into a folder of the user's choice, the product stays there
// through an upgrade, with the front end and the queued mail.
TEST_F(ProductLifecycleTest, UpgradeKeepsACustomInstallFolder)
{
    ASSERT_TRUE(RelatedProducts().empty()) << "an earlier test left the product installed";
    const std::string folder = "C:\\Apps\\Quill\\";
    // A Windows in another language names the Users group in its language.
    ASSERT_EQ(Msiexec("/i", QUILLMARK_MSI, "INSTALLDIR=" + folder + " USERSGROUP=Benutzer"), 0u);
    ASSERT_TRUE(Exists(folder + "Quillmark.exe"));
    const std::string frontEnd = folder + "Quillmark.accdb";
    mail_ = folder + "Email\\Queued.txt";
    ASSERT_TRUE(WriteWholeFile(frontEnd, "front end"));
    ASSERT_TRUE(WriteWholeFile(mail_, "To: <a@example.org>\r\nFrom: <b@example.org>\r\n"));

    Msiexec("/i", NEXT_MSI);
    std::vector<std::string> products = RelatedProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(ProductInfo(products[0], INSTALLPROPERTY_VERSIONSTRING), NEXT_VERSION);
    for (const char* program : {"Quillmark.exe", "Quillmark32.dll", "QuillmarkSMTP32.dll"})
        EXPECT_EQ(FileVersion(folder + program), NEXT_VERSION) << program;
    EXPECT_FALSE(Exists(InstalledExe())) << "the upgrade went to the default folder";
    EXPECT_EQ(MachineValue(kProductKey, "CmdLine"), "\"" + frontEnd + "\" /runtime");
    EXPECT_EQ(MachineValue(kSettingsKey, "InstallPath"), folder);
    EXPECT_EQ(ProductInfo(products[0], INSTALLPROPERTY_INSTALLLOCATION), folder);
    EXPECT_EQ(MachineValue(kProductKey, "UsersGroup"), "Benutzer");
    EXPECT_TRUE(Exists(frontEnd)) << "front end lost";
    EXPECT_TRUE(Exists(mail_)) << "queued mail lost";

    EXPECT_EQ(Msiexec("/x", NEXT_MSI), 0u);
    EXPECT_TRUE(RelatedProducts().empty());
    EXPECT_FALSE(Exists(folder + "Quillmark.exe"));
    DeleteFileA(mail_.c_str());
    DeleteFileA(frontEnd.c_str());
    RemoveFolderTree("C:\\Apps");
}

// An upgrade that fails once it has begun changing the machine. Windows
// Installer rolls back to the old version, since the old one is removed
// inside the transaction (the table check holds that order). Wine's msiexec
// removes the old version in a separate install that its rollback does not
// undo, so here the failure leaves no version installed: it must say so, leave
// no half of the new one, keep the user's things, and let the old package be
// installed again.
TEST_F(ProductLifecycleTest, FailedUpgradeIsReportedAndKeepsTheUsersThings)
{
    ASSERT_TRUE(RelatedProducts().empty()) << "an earlier test left the product installed";
    ASSERT_EQ(Msiexec("/i", QUILLMARK_MSI), 0u);
    const std::string frontEnd = InstallFolder() + "\\Quillmark.accdb";
    mail_ = InstallFolder() + "\\Email\\Queued.txt";
    ASSERT_TRUE(WriteWholeFile(frontEnd, "front end"));
    ASSERT_TRUE(WriteWholeFile(mail_, "To: <a@example.org>\r\nFrom: <b@example.org>\r\n"));

    // Windows answers ERROR_INSTALL_FAILURE, Wine the custom action's failure.
    DWORD code = Msiexec("/i", FAILING_MSI);
    EXPECT_TRUE(code == ERROR_INSTALL_FAILURE || code == ERROR_FUNCTION_FAILED) << code;
    std::vector<std::string> products = RelatedProducts();
    if (products.empty()) {
        EXPECT_FALSE(Exists(InstalledExe())) << "half of the failed upgrade stayed";
    } else {
        ExpectInstalled(QUILLMARK_VERSION);
    }
    EXPECT_TRUE(Exists(frontEnd)) << "front end lost";
    EXPECT_TRUE(Exists(mail_)) << "queued mail lost";

    EXPECT_EQ(Msiexec("/i", QUILLMARK_MSI), 0u);
    ExpectInstalled(QUILLMARK_VERSION);
    EXPECT_EQ(Msiexec("/x", QUILLMARK_MSI), 0u);
    EXPECT_TRUE(RelatedProducts().empty());
    DeleteFileA(mail_.c_str());
    DeleteFileA(frontEnd.c_str());
}

}  // namespace
