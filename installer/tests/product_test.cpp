// The product as a user gets it: installed from Quillmark.msi, started with
// Quillmark.exe, which asks Quillmark32.dll to start Ambrel3_2010.exe, which
// starts (stand-in) Access. Everything runs as separate processes.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "msgboxrobot.h"
#include "process.h"
#include "standin_fixture.h"
#include "winversion.h"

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

bool Msiexec(const char* action, const std::string& package)
{
    DWORD code = 1;
    return RunProcess(std::string("msiexec ") + action + " \"" + package + "\" /qn", 180000, &code) &&
           code == 0;
}

std::string UserSetting(const char* name)
{
    char value[1024] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != 0)
        return "(none)";
    return value;
}

std::string MachineValue(const char* key, const char* name)
{
    char value[1024] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != 0)
        return "(none)";
    return value;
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
        ASSERT_TRUE(Msiexec("/i", WinPath(QUILLMARK_MSI)));
    }
    // Uninstalling takes away the programs and the values the installer wrote.
    static void TearDownTestSuite()
    {
        EndStandIns();
        EXPECT_TRUE(Msiexec("/x", WinPath(QUILLMARK_MSI)));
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

TEST_F(ProductTest, DataFilePathsAndWordsOnTheCommandLine)
{
    struct Case {
        const char* arguments;
        const char* fileToOpen;  // "(none)": nothing was started
    } cases[] = {
        {"C:\\My Data\\Books.qm", "C:\\My Data\\Books.qm"},
        {"\\\\server\\share\\Books.qm", "\\\\server\\share\\Books.qm"},
        {"Books.qm", "(none)"},
        {"\"C:\\My Data\\Books.qm\" other", "(none)"},
    };
    for (const Case& c : cases) {
        ClearStartSettings();
        ForgetAccessCommandLine();
        EXPECT_EQ(RunQuillmark(c.arguments), 0u) << c.arguments;
        EXPECT_EQ(UserSetting("FileToOpen"), c.fileToOpen) << c.arguments;
        bool started = std::string(c.fileToOpen) != "(none)";
        EXPECT_EQ(UserSetting("RunDemo"), started ? "N" : "(none)") << c.arguments;
        if (started) {
            EXPECT_FALSE(WaitForAccessCommandLine().empty()) << c.arguments;
        }
        EndStandIns();
    }
}

// Bytes above 127 and Explorer's quotes, as Windows passes them.
TEST_F(ProductTest, CommandLinesWithLettersAbove127AndLongQuotedPaths)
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

    const std::string spaced = "C:\\My Data\\" + std::string(244, 'q');  // 255 characters
    struct Case {
        std::string path;
        bool starts;
    } cases[] = {
        {"C:\\Donn\xE9" "es\\Livres \xC4.qm", true},
        {spaced, true},
        {spaced + "q", false},
    };
    for (const Case& c : cases) {
        ClearStartSettings();
        ForgetAccessCommandLine();
        std::string quoted = "\"" + c.path + "\"";
        if (c.starts) {
            EXPECT_EQ(RunQuillmark(quoted), 0u);
            EXPECT_EQ(UserSetting("FileToOpen"), c.path);
            EXPECT_FALSE(WaitForAccessCommandLine().empty()) << c.path;
        } else {
            EXPECT_EQ(RunAnswering("\"" + InstalledExe() + "\" " + quoted, IDOK, &code),
                      "Quillmark Rivavuze");
            EXPECT_EQ(UserSetting("FileToOpen"), "(none)");
            EXPECT_EQ(UserSetting("RunDemo"), "(none)");
        }
        WaitForLaunchersToEnd();
        EndStandIns();
    }
}

TEST_F(ProductTest, LibraryThatCannotBeUsedStopsTheStart)
{
    struct Case {
        const char* library;  // folder of the Quillmark32.dll to put beside the program
        const char* version;
    } cases[] = {{nullptr, nullptr}, {STUB_PARTIAL_DIR, nullptr}, {STUB_FULL_DIR, "49999"}};
    for (const Case& c : cases) {
        std::string folder = MakeTempFolder("qmbind");
        ASSERT_TRUE(CopyFileA(InstalledExe().c_str(), (folder + "\\Quillmark.exe").c_str(), FALSE));
        if (c.library) {
            ASSERT_TRUE(CopyFileA((WinPath(c.library) + "\\Quillmark32.dll").c_str(),
                                  (folder + "\\Quillmark32.dll").c_str(), FALSE));
        }
        std::string calls = folder + "\\calls.txt";
        SetEnvironmentVariableA("QUILLMARK_STUB_LOG", calls.c_str());
        SetEnvironmentVariableA("QUILLMARK_STUB_VERSION", c.version);
        DWORD code = 1234;
        EXPECT_EQ(RunAnswering("\"" + folder + "\\Quillmark.exe\" /demo", IDOK, &code),
                  "Unable to load Quillmark Rivavuze");
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(GetFileAttributesA(calls.c_str()), INVALID_FILE_ATTRIBUTES);  // nothing called
        EXPECT_EQ(UserSetting("RunDemo"), "(none)");
        SetEnvironmentVariableA("QUILLMARK_STUB_VERSION", nullptr);
        RemoveFolderTree(folder);
    }
}

TEST_F(ProductTest, Windows10IsRefusedAndWindows7Starts)
{
    {
        ScopedWineWindowsVersion win10("win10");
        ASSERT_TRUE(win10.Switched());
        DWORD code = 1234;
        EXPECT_EQ(RunAnswering("\"" + InstalledExe() + "\" /demo", IDOK, &code),
                  "Not Supported on Windows 10");
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(UserSetting("RunDemo"), "(none)");
    }
    {
        ScopedWineWindowsVersion win7("win7");
        ASSERT_TRUE(win7.Switched());
        EXPECT_EQ(RunQuillmark("/demo"), 0u);
        EXPECT_EQ(UserSetting("RunDemo"), "Y");
        EXPECT_FALSE(WaitForAccessCommandLine().empty());
    }
}

TEST_F(ProductTest, SharingConflictPromptInACloudFolder)
{
    std::string dropbox = MakeTempFolder("qmcloud") + "\\Dropbox";
    CreateDirectoryA(dropbox.c_str(), nullptr);
    std::string data = dropbox + "\\Books.qm";
    ASSERT_TRUE(WriteWholeFile(data, "data"));
    // The installer records the install folder, so Access 2010 lock files count.
    ASSERT_TRUE(WriteWholeFile(dropbox + "\\Books.LACCDB", ""));

    DWORD code = 1234;
    EXPECT_EQ(RunAnswering("\"" + InstalledExe() + "\" " + data, IDNO, &code),
              "Possible Sharing Conflict");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(UserSetting("FileToOpen"), "(none)");

    EXPECT_EQ(RunAnswering("\"" + InstalledExe() + "\" " + data, IDYES, &code),
              "Possible Sharing Conflict");
    EXPECT_EQ(UserSetting("FileToOpen"), data);
    EXPECT_FALSE(WaitForAccessCommandLine().empty());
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

}  // namespace
