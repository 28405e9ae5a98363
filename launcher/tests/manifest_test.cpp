// The program's manifest keeps Windows from virtualizing its writes and names
// the Windows versions it knows, which changes what Windows reports to it: the
// refusal of Windows 10 must hold all the same.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "msgboxrobot.h"
#include "process.h"
#include "testregistry.h"
#include "winversion.h"

namespace {

const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";

std::string ManifestOf(const std::string& exe)
{
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr)
        return std::string();
    std::string xml;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
    if (found != nullptr)
        xml.assign(static_cast<const char*>(LockResource(LoadResource(module, found))),
                   SizeofResource(module, found));
    FreeLibrary(module);
    return xml;
}

std::set<std::string> SupportedSystems(const std::string& xml)
{
    std::set<std::string> ids;
    const std::string marker = "<supportedOS Id=\"";
    for (size_t at = xml.find(marker); at != std::string::npos; at = xml.find(marker, at + 1)) {
        size_t start = at + marker.size();
        ids.insert(xml.substr(start, xml.find('"', start) - start));
    }
    return ids;
}

TEST(LauncherManifest, RunsAsInvokerAndNamesVistaTo81)
{
    std::string xml = ManifestOf(WinPath(QUILLMARK_EXE));
    ASSERT_FALSE(xml.empty()) << "no manifest";
    EXPECT_NE(xml.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    EXPECT_EQ(xml.find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(SupportedSystems(xml), (std::set<std::string>{
                                         "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                                         "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                                         "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                                         "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                                     }));
}

// This test program carries the same manifest, so the library answers here
// what it answers inside Quillmark.exe.
QUILL_CHILD(WriteWindowsVersionUnderManifest)
{
    HMODULE library = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
    auto get = reinterpret_cast<LONG(WINAPI*)(char*)>(GetProcAddress(library, "GetWindowsVersion"));
    if (get == nullptr)
        return 1;
    char text[MAX_PATH] = "";
    get(text);
    OSVERSIONINFOA told = {};
    told.dwOSVersionInfoSize = sizeof told;
    GetVersionExA(&told);
    return WriteWholeFile(argv[0], std::string(text) + " told " +
                                       std::to_string(told.dwMajorVersion) + "." +
                                       std::to_string(told.dwMinorVersion))
               ? 0
               : 1;
}

class WindowsVersionGate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real library beside the real program, as installed; with no
        // Access launcher named, a start that goes on ends at the shell.
        folder_ = MakeTempFolder("qmgate");
        ASSERT_TRUE(CopyFileA(WinPath(QUILLMARK_EXE).c_str(), (folder_ + "\\Quillmark.exe").c_str(),
                              FALSE));
        ASSERT_TRUE(CopyFileA(WinPath(QUILLMARK32_DLL).c_str(),
                              (folder_ + "\\Quillmark32.dll").c_str(), FALSE));
        kept_.Add(HKEY_LOCAL_MACHINE, kSettingsKey, "AmbrelPath");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "AmbrelPath");
    }
    void TearDown() override { RemoveFolderTree(folder_); }
    KeptRegistryValues kept_;
    std::string folder_;
};

TEST_F(WindowsVersionGate, RefusesWindows10AndGoesOnUpTo81)
{
    const struct {
        const char* wine;
        const char* seen;  // the version text, and what Windows told the process
        bool refused;
    } cases[] = {
        {"win10", "10.0 told 6.3", true},  // 8.1 is the newest the manifest names
        {"win81", "6.3 told 6.3", false},
        {"win8", "6.2 told 6.2", false},
        {"win7", "6.1 told 6.1", false},
    };
    std::string file = folder_ + "\\version.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wine);
        ScopedWineWindowsVersion version(c.wine);
        ASSERT_TRUE(version.Switched());
        ASSERT_EQ(RunChild("WriteWindowsVersionUnderManifest", "\"" + file + "\""), 0);
        std::string seen;
        ASSERT_TRUE(ReadWholeFile(file, seen));
        EXPECT_EQ(seen, c.seen);

        DeleteRegValue(HKEY_CURRENT_USER, kSettingsKey, "RunDemo");
        HANDLE process = StartProcess("\"" + folder_ + "\\Quillmark.exe\" /demo");
        ASSERT_NE(process, nullptr);
        if (c.refused) {
            MessageBoxRobot robot(IDOK, 20000, GetProcessId(process));
            EXPECT_TRUE(robot.Wait());
            EXPECT_EQ(robot.Seen().caption, "Not Supported on Windows 10");
        }
        // A message box where none belongs would hold the program open.
        EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
        DWORD code = 1234;
        GetExitCodeProcess(process, &code);
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
            TerminateProcess(process, 1);
        CloseHandle(process);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kSettingsKey, "RunDemo"),
                  c.refused ? "(absent)" : "Y");
    }
}

}  // namespace
