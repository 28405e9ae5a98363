// The permissions program: which keys it resets, its progress window, its
// word "noprogress", its Windows version gate and its resources. Run in
// process with the registry opens intercepted (they answer "not found", so
// nothing in the prefix changes), and once for real on scratch Access keys.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "importhook.h"
#include "permissionsapp.h"
#include "process.h"
#include "reducedkeys.h"
#include "securitytext.h"

namespace {

// Records what the hooks see during one RunPermissionsProgram call; it is reset to its defaults
// before each run.
struct SeenRun {
    std::vector<std::string> opened;  // keys under HKEY_LOCAL_MACHINE, in order
    // Counts calls to CreateDialogParamA, one per progress window.
    int dialogs = 0;
    // Counts opens under any root other than HKEY_LOCAL_MACHINE; the program should make none.
    int otherRoots = 0;
    int barPosition = -1;  // read when the progress window is destroyed
    // Stays -1 until the progress window is destroyed and its bar is read.
    int barLow = -1;
    int barHigh = -1;
    // Starts true, so the test passes only when the close item was really found missing.
    bool closeItem = true;
    std::string caption;
};
SeenRun g_seen;

// The real functions; calling them by name from here would come back through
// the hooked import.
decltype(&CreateDialogParamA) g_createDialog = nullptr;
decltype(&DestroyWindow) g_destroyWindow = nullptr;

// Answers every open with "not found", so ResetKeyPermissions has nothing to change and the prefix
// stays as it was. Subkeys under HKEY_LOCAL_MACHINE are recorded in call order for comparison with
// ExpectedOpens.
LONG WINAPI NotFoundRegOpenKeyExA(HKEY root, LPCSTR subkey, DWORD, REGSAM, PHKEY)
{
    if (root == HKEY_LOCAL_MACHINE)
        g_seen.opened.push_back(subkey);
    else
        ++g_seen.otherRoots;
    return ERROR_FILE_NOT_FOUND;
}

HWND WINAPI CountingCreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent,
                                       DLGPROC procedure, LPARAM parameter)
{
    ++g_seen.dialogs;
    // Forwards to the real function, so the dialog is really created and its bar can be read
    // later.
    return g_createDialog(instance, name, parent, procedure, parameter);
}

// Only a window with child 1000, the progress bar id, is read. The hidden main window has no such
// child, so its destruction records nothing.
BOOL WINAPI ReadingDestroyWindow(HWND window)
{
    HWND bar = GetDlgItem(window, 1000);
    if (bar != nullptr) {
        g_seen.barPosition = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        PBRANGE range = {-1, -1};
        SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        g_seen.barLow = range.iLow;
        g_seen.barHigh = range.iHigh;
        // GetMenuState returns -1 for an item that is not there, so false means ProgressProc
        // removed the close item.
        g_seen.closeItem =
            GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND) != (UINT)-1;
        char caption[100] = "";
        GetWindowTextA(window, caption, sizeof caption);
        g_seen.caption = caption;
    }
    return g_destroyWindow(window);
}

// Uses the same order as RunPermissionReset: every reduced classes key with its prefix, then the
// machine keys.
std::vector<std::string> ExpectedOpens()
{
    std::vector<std::string> keys;
    for (const std::string& key : ReducedAccessKeys())
        keys.push_back("SOFTWARE\\CLASSES\\" + key);
    for (const std::string& key : MachineAccessKeys())
        keys.push_back(key);
    return keys;
}

// The program's own resources, from the built executable.
class ProgramTest : public testing::Test {
protected:
    // Loaded as a data file, the executable only supplies resources. RunPermissionsProgram is
    // called from the test's own code, with that module as its instance.
    void SetUp() override
    {
        g_seen = SeenRun();
        g_createDialog = dialog_.Original<decltype(&CreateDialogParamA)>();
        g_destroyWindow = destroy_.Original<decltype(&DestroyWindow)>();
        program_ = LoadLibraryExA(WinPath(AMBREL_PERMISSIONS_EXE).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(program_, nullptr);
    }
    void TearDown() override { FreeLibrary(program_); }

    HMODULE program_ = nullptr;
    // The hooks are members, so they are in place from construction, before SetUp, until after
    // TearDown.
    ImportHook open_{"advapi32.dll", "RegOpenKeyExA",
                     reinterpret_cast<void*>(NotFoundRegOpenKeyExA)};
    ImportHook dialog_{"user32.dll", "CreateDialogParamA",
                       reinterpret_cast<void*>(CountingCreateDialogParamA)};
    ImportHook destroy_{"user32.dll", "DestroyWindow",
                        reinterpret_cast<void*>(ReadingDestroyWindow)};
};

// With n reduced keys, the bar's range is 0 to n+1 and it starts at 1. n steps bring it to n+1, so
// a full bar shows that each classes key was stepped once and the machine keys were not.
TEST_F(ProgramTest, ProgressBarStepsFromOneToTheEndOverEveryReducedKey)
{
    ASSERT_TRUE(open_.Installed() && dialog_.Installed() && destroy_.Installed());
    EXPECT_EQ(RunPermissionsProgram(program_, ""), 0);

    // Every key is still opened, in order, even though each answers "not found".
    EXPECT_EQ(g_seen.opened, ExpectedOpens());
    EXPECT_EQ(g_seen.otherRoots, 0);
    int n = static_cast<int>(ReducedAccessKeys().size());
    EXPECT_EQ(g_seen.dialogs, 1);
    EXPECT_EQ(g_seen.barLow, 0);
    EXPECT_EQ(g_seen.barHigh, n + 1);
    EXPECT_EQ(g_seen.barPosition, n + 1);
    EXPECT_FALSE(g_seen.closeItem);
    EXPECT_EQ(g_seen.caption, "Updating System Configuration, Please Wait...");
}

// Leading text, trailing text and an empty string all keep the progress window.
TEST_F(ProgramTest, OnlyTheWholeWordNoprogressHidesTheProgressWindow)
{
    struct Case {
        const char* parameters;
        int dialogs;
    };
    const Case cases[] = {
        {"noprogress", 0}, {"NOPROGRESS", 0}, {"NoProgress", 0},
        {"", 1}, {" noprogress", 1}, {"noprogress x", 1},
    };
    for (const Case& c : cases) {
        g_seen = SeenRun();
        DWORD start = GetTickCount();
        EXPECT_EQ(RunPermissionsProgram(program_, c.parameters), 0) << c.parameters;
        // The reset starts from a 200 ms timer. The 150 ms bound allows for a coarse tick count
        // while still showing that the reset did not run at once.
        EXPECT_GE(GetTickCount() - start, 150u) << "the reset waits for the timer";
        EXPECT_EQ(g_seen.dialogs, c.dialogs) << "'" << c.parameters << "'";
        // The same keys are opened whether or not the progress window is shown.
        EXPECT_EQ(g_seen.opened, ExpectedOpens()) << c.parameters;
    }
}

// Run through RunChild below while a major version of 4 is reported; each nonzero return names the
// step that went wrong.
QUILL_CHILD(PermissionsProgramOnOlderWindows)
{
    ImportHook open("advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(NotFoundRegOpenKeyExA));
    HMODULE program = LoadLibraryExA(WinPath(AMBREL_PERMISSIONS_EXE).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr || !open.Installed())
        return 10;
    DWORD start = GetTickCount();
    int exitCode = RunPermissionsProgram(program, "");
    DWORD elapsed = GetTickCount() - start;
    if (exitCode != 0)
        return 11;
    if (!g_seen.opened.empty())
        return 12;
    // A run under 150 ms shows the program never waited for the 200 ms timer.
    return elapsed < 150 ? 0 : 13;  // no timer, no reset
}

TEST(PermissionsProgram, MajorVersion4ExitsAtOnceAndChangesNothing)
{
    // The version setting is restored with nullptr only after both runs, so both see major version
    // 4.
    SetWineVersion("nt40");
    int inProcess = RunChild("PermissionsProgramOnOlderWindows");
    DWORD exitCode = 1;
    DWORD start = GetTickCount();
    // The built executable, started as its own process, must also exit with 0, well inside its 10
    // second limit.
    bool ended = RunProcess("\"" + WinPath(AMBREL_PERMISSIONS_EXE) + "\"", 10000, &exitCode);
    DWORD elapsed = GetTickCount() - start;
    SetWineVersion(nullptr);
    EXPECT_EQ(inProcess, 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_LT(elapsed, 3000u);
}

// The built program on scratch keys named like Access's: the top-level keys
// of the list are reset, keys below them are left to inheritance.
class RealProgramTest : public testing::Test {
protected:
    // Removing the keys first clears anything an earlier failed run left behind.
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        DeleteRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.accda");
        DeleteRegKey(HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Classes\\CLSID\\{65BCBEE4-7728-41A0-97BE-14E1CAE36AAE}");
        DeleteRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Office\\Common");
    }
};

TEST_F(RealProgramTest, ResetsTheTopLevelAccessKeys)
{
    const char* reset[] = {
        "SOFTWARE\\Classes\\.accda",
        "SOFTWARE\\Classes\\CLSID\\{65BCBEE4-7728-41A0-97BE-14E1CAE36AAE}",
        "SOFTWARE\\Microsoft\\Office\\Common",
    };
    const char* below = "SOFTWARE\\Classes\\CLSID\\{65BCBEE4-7728-41A0-97BE-14E1CAE36AAE}\\ProgID";
    // Each top-level key gets an explicit Guests entry and an inherited Administrators entry.
    // After the run, only the inherited entry should remain beside the new Users grant.
    for (const char* key : reset)
        ASSERT_TRUE(CreateKeyWithSecurity(key, "D:(A;;KR;;;BG)(A;ID;KA;;;BA)S:")) << key;
    ASSERT_TRUE(CreateKeyWithSecurity(below, "D:(A;;KR;;;BG)(A;;KA;;;BA)S:"));

    DWORD exitCode = 1;
    // The word noprogress keeps the run free of any window; the 60 second limit bounds the whole
    // reset.
    EXPECT_TRUE(RunProcess("\"" + WinPath(AMBREL_PERMISSIONS_EXE) + "\" noprogress", 60000,
                           &exitCode));
    EXPECT_EQ(exitCode, 0u);

    for (const char* key : reset)
        EXPECT_EQ(KeySecurityText(key, DACL_SECURITY_INFORMATION), "D:(A;CI;KA;;;BU)(A;ID;KA;;;BA)")
            << key;
    // Windows passes the grant on to the subkey while it sets the key's list;
    // Wine does not, so only that the subkey's own list was not rewritten is
    // seen here.
    std::string belowList = KeySecurityText(below, DACL_SECURITY_INFORMATION);
    // Position 2 is just after "D:", so the subkey's list still begins with its own two explicit
    // entries.
    EXPECT_EQ(belowList.find("(A;;KR;;;BG)(A;;KA;;;BA)"), 2u) << belowList;
}

TEST(PermissionsProgram, CarriesItsResourcesAndAsksForAdministratorRights)
{
    HMODULE program = LoadLibraryExA(WinPath(AMBREL_PERMISSIONS_EXE).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    char text[100] = "";
    // 103 and 109 are IDS_APP_TITLE and IDS_WINDOW_CLASS, the strings the program uses for its
    // window title and class name.
    LoadStringA(program, 103, text, sizeof text);
    EXPECT_STREQ(text, "AmbrelPermissions");
    LoadStringA(program, 109, text, sizeof text);
    EXPECT_STREQ(text, "AMBRELPERMISSIONS");
    struct Resource {
        int id;
        LPCSTR type;
    } resources[] = {{129, RT_GROUP_ICON}, {109, RT_MENU}, {109, RT_ACCELERATOR},
                     {131, RT_DIALOG}};
    for (const Resource& r : resources)
        EXPECT_NE(FindResourceA(program, MAKEINTRESOURCEA(r.id), r.type), nullptr) << r.id;

    // Manifest id 1 asks for administrator rights, so Windows elevates the program when it starts.
    HRSRC manifest = FindResourceA(program, MAKEINTRESOURCEA(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    std::string xml(static_cast<const char*>(LockResource(LoadResource(program, manifest))),
                    SizeofResource(program, manifest));
    EXPECT_NE(xml.find("<requestedExecutionLevel level=\"requireAdministrator\""),
              std::string::npos);
    FreeLibrary(program);
}

}  // namespace
