// What a standard user gets on Windows Vista to 8.1: the machine-wide registry
// (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT) and the install folder can be read
// but not written. Wine has no such user, so the refusals come through the
// import table of the code under test: the built Quillmark32.dll, and the
// Access launcher linked into this test. Each refused write must take its
// failure path and leave nothing half-written.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dbghelp.h>

#include "core/mainwindow.h"
#include "launchlog_fixture.h"
#include "importhook.h"
#include "process.h"
#include "testregistry.h"
#include "snapshot/snapshot.h"
#include "standin_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// The standard user, as the Windows calls of one module see him.

bool StartsWithNoCase(const std::string& text, const std::string& start)
{
    return text.size() >= start.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(),
                          static_cast<int>(start.size()), start.c_str(),
                          static_cast<int>(start.size())) == CSTR_EQUAL;
}

struct MachineKey {
    std::string path;  // "HKLM\..." or "HKCR\..."
    bool writable;
};

struct UserState {
    std::mutex lock;
    std::map<HKEY, MachineKey> keys;  // machine keys handed out, by handle
    std::string installFolder;        // refused for writing; empty: none
    bool machineKeysRefused = true;
    // After the permissions program: the Access keys under the classes root
    // and the two Office keys are the users' to write.
    bool repaired = false;
    std::vector<std::string> refused;  // "HKLM\...\Key [Value]" or a file path
};
UserState g_user;

const REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER;

bool MachineRoot(HKEY root, std::string& path)
{
    if (root == HKEY_LOCAL_MACHINE)
        path = "HKLM";
    else if (root == HKEY_CLASSES_ROOT)
        path = "HKCR";
    else {
        auto found = g_user.keys.find(root);
        if (found == g_user.keys.end())
            return false;
        path = found->second.path;
    }
    return true;
}

std::string Join(const std::string& path, const char* sub)
{
    return sub == nullptr || *sub == 0 ? path : path + "\\" + sub;
}

bool MayWrite(const std::string& path)
{
    if (!g_user.machineKeysRefused)
        return true;
    if (!g_user.repaired)
        return false;
    return StartsWithNoCase(path, "HKCR\\") ||
           StartsWithNoCase(path, "HKLM\\SOFTWARE\\Classes\\") ||
           StartsWithNoCase(path, "HKLM\\SOFTWARE\\Microsoft\\Office\\Common") ||
           StartsWithNoCase(path, "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\"
                                  "UserData\\S-1-5-18\\Components\\87FA5D886C9174D44BCEB5FA380DE229");
}

LONG Refuse(const std::string& what)
{
    g_user.refused.push_back(what);
    return ERROR_ACCESS_DENIED;
}

decltype(&RegOpenKeyExA) g_realOpenEx = nullptr;
decltype(&RegCreateKeyExA) g_realCreateEx = nullptr;
decltype(&RegOpenKeyA) g_realOpen = nullptr;
decltype(&RegCreateKeyA) g_realCreate = nullptr;
decltype(&RegSetValueExA) g_realSetValue = nullptr;
decltype(&RegDeleteValueA) g_realDeleteValue = nullptr;
decltype(&RegDeleteKeyA) g_realDeleteKey = nullptr;
decltype(&RegCloseKey) g_realClose = nullptr;
decltype(&CreateFileA) g_realCreateFile = nullptr;
decltype(&MoveFileExA) g_realMoveEx = nullptr;
decltype(&DeleteFileA) g_realDeleteFile = nullptr;
decltype(&std::fopen) g_realFopen = nullptr;
decltype(&RegisterTypeLib) g_realRegisterTypeLib = nullptr;

// Opening a machine key for writing is refused; for reading it is handed out
// and remembered, so that a write through it is refused too.
LONG OpenMachineKey(HKEY root, const char* sub, REGSAM access, HKEY* out, bool create,
                    const std::function<LONG()>& real)
{
    std::unique_lock<std::mutex> hold(g_user.lock);
    std::string parent;
    if (!MachineRoot(root, parent)) {
        hold.unlock();
        return real();
    }
    std::string path = Join(parent, sub);
    bool writable = MayWrite(path);
    if (!writable && (access & kWriteRights) != 0)
        return Refuse(path);
    hold.unlock();
    LONG rc;
    if (!writable && create) {
        // A key that is not there cannot be made; one that is, is read.
        rc = g_realOpenEx(root, sub, 0, KEY_READ, out);
        if (rc == ERROR_FILE_NOT_FOUND) {
            hold.lock();
            return Refuse(path);
        }
    } else {
        rc = real();
    }
    if (rc == ERROR_SUCCESS) {
        hold.lock();
        g_user.keys[*out] = {path, writable};
    }
    return rc;
}

LONG WINAPI UserOpenKeyEx(HKEY root, LPCSTR sub, DWORD options, REGSAM access, PHKEY out)
{
    return OpenMachineKey(root, sub, access, out, false,
                          [&] { return g_realOpenEx(root, sub, options, access, out); });
}

LONG WINAPI UserCreateKeyEx(HKEY root, LPCSTR sub, DWORD reserved, LPSTR cls, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY out,
                            LPDWORD disposition)
{
    return OpenMachineKey(root, sub, access, out, true, [&] {
        return g_realCreateEx(root, sub, reserved, cls, options, access, security, out,
                              disposition);
    });
}

// These two open with the most rights the user has: read, for him.
LONG WINAPI UserOpenKey(HKEY root, LPCSTR sub, PHKEY out)
{
    return OpenMachineKey(root, sub, 0, out, false, [&] { return g_realOpen(root, sub, out); });
}

LONG WINAPI UserCreateKey(HKEY root, LPCSTR sub, PHKEY out)
{
    return OpenMachineKey(root, sub, 0, out, true, [&] { return g_realCreate(root, sub, out); });
}

bool WriteThroughRefused(HKEY key, const char* name, std::string& what)
{
    std::lock_guard<std::mutex> hold(g_user.lock);
    std::string path;
    if (!MachineRoot(key, path))
        return false;
    auto found = g_user.keys.find(key);
    bool writable = found != g_user.keys.end() ? found->second.writable : MayWrite(path);
    what = path + " [" + (name ? name : "") + "]";
    return !writable;
}

LONG WINAPI UserSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                         DWORD size)
{
    std::string what;
    if (WriteThroughRefused(key, name, what)) {
        std::lock_guard<std::mutex> hold(g_user.lock);
        return Refuse(what);
    }
    return g_realSetValue(key, name, reserved, type, data, size);
}

LONG WINAPI UserDeleteValue(HKEY key, LPCSTR name)
{
    std::string what;
    if (WriteThroughRefused(key, name, what)) {
        std::lock_guard<std::mutex> hold(g_user.lock);
        return Refuse(what);
    }
    return g_realDeleteValue(key, name);
}

LONG WINAPI UserDeleteKey(HKEY parent, LPCSTR sub)
{
    {
        std::lock_guard<std::mutex> hold(g_user.lock);
        std::string path;
        if (MachineRoot(parent, path) && !MayWrite(Join(path, sub)))
            return Refuse(Join(path, sub));
    }
    return g_realDeleteKey(parent, sub);
}

LONG WINAPI UserCloseKey(HKEY key)
{
    {
        std::lock_guard<std::mutex> hold(g_user.lock);
        g_user.keys.erase(key);
    }
    return g_realClose(key);
}

bool InInstallFolder(const char* path)
{
    return path != nullptr && !g_user.installFolder.empty() &&
           StartsWithNoCase(path, g_user.installFolder + "\\");
}

HANDLE WINAPI UserCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE model)
{
    if (InInstallFolder(path) &&
        ((access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE)) ||
         disposition != OPEN_EXISTING)) {
        std::lock_guard<std::mutex> hold(g_user.lock);
        SetLastError(Refuse(path));
        return INVALID_HANDLE_VALUE;
    }
    return g_realCreateFile(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI UserMoveFileEx(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (InInstallFolder(from) || InInstallFolder(to)) {
        std::lock_guard<std::mutex> hold(g_user.lock);
        SetLastError(Refuse(to ? to : from));
        return FALSE;
    }
    return g_realMoveEx(from, to, flags);
}

BOOL WINAPI UserDeleteFile(LPCSTR path)
{
    if (InInstallFolder(path)) {
        std::lock_guard<std::mutex> hold(g_user.lock);
        SetLastError(Refuse(path));
        return FALSE;
    }
    return g_realDeleteFile(path);
}

FILE* __cdecl UserFopen(const char* path, const char* mode)
{
    if (InInstallFolder(path) && std::string(mode).find_first_of("wa+") != std::string::npos) {
        std::lock_guard<std::mutex> hold(g_user.lock);
        Refuse(path);
        errno = EACCES;
        return nullptr;
    }
    return g_realFopen(path, mode);
}

decltype(&MakeSureDirectoryPathExists) g_realMakeFolders = nullptr;

BOOL WINAPI UserMakeFolders(PCSTR path)
{
    if (InInstallFolder(path)) {
        std::lock_guard<std::mutex> hold(g_user.lock);
        SetLastError(Refuse(path));
        return FALSE;
    }
    return g_realMakeFolders(path);
}

// Registering a type library writes the machine's classes root.
HRESULT WINAPI UserRegisterTypeLib(ITypeLib* library, OLECHAR* path, OLECHAR* help)
{
    {
        std::lock_guard<std::mutex> hold(g_user.lock);
        if (!MayWrite("HKCR\\TypeLib")) {
            Refuse("HKCR\\TypeLib");
            return TYPE_E_REGISTRYACCESS;
        }
    }
    return g_realRegisterTypeLib(library, path, help);
}

// The hooks of one module for the life of the object. A module that does not
// import a function simply keeps it.
class StandardUser {
public:
    explicit StandardUser(HMODULE module)
    {
        {
            std::lock_guard<std::mutex> hold(g_user.lock);
            g_user.keys.clear();
            g_user.refused.clear();
            g_user.repaired = false;
        }
        Hook(module, "advapi32.dll", "RegOpenKeyExA", &UserOpenKeyEx, g_realOpenEx);
        Hook(module, "advapi32.dll", "RegCreateKeyExA", &UserCreateKeyEx, g_realCreateEx);
        Hook(module, "advapi32.dll", "RegOpenKeyA", &UserOpenKey, g_realOpen);
        Hook(module, "advapi32.dll", "RegCreateKeyA", &UserCreateKey, g_realCreate);
        Hook(module, "advapi32.dll", "RegSetValueExA", &UserSetValue, g_realSetValue);
        Hook(module, "advapi32.dll", "RegDeleteValueA", &UserDeleteValue, g_realDeleteValue);
        Hook(module, "advapi32.dll", "RegDeleteKeyA", &UserDeleteKey, g_realDeleteKey);
        Hook(module, "advapi32.dll", "RegCloseKey", &UserCloseKey, g_realClose);
        Hook(module, "kernel32.dll", "CreateFileA", &UserCreateFile, g_realCreateFile);
        Hook(module, "kernel32.dll", "MoveFileExA", &UserMoveFileEx, g_realMoveEx);
        Hook(module, "kernel32.dll", "DeleteFileA", &UserDeleteFile, g_realDeleteFile);
        Hook(module, "msvcrt.dll", "fopen", &UserFopen, g_realFopen);
        Hook(module, "dbghelp.dll", "MakeSureDirectoryPathExists", &UserMakeFolders,
             g_realMakeFolders);
        Hook(module, "oleaut32.dll", "RegisterTypeLib", &UserRegisterTypeLib, g_realRegisterTypeLib);
    }
    bool Hooked(const char* function) const
    {
        return std::find(names_.begin(), names_.end(), function) != names_.end();
    }

private:
    template <class F>
    void Hook(HMODULE module, const char* dll, const char* function, F replacement, F& real)
    {
        // The real function, whether or not this module imports it.
        real = reinterpret_cast<F>(GetProcAddress(LoadLibraryA(dll), function));
        hooks_.emplace_back(new ImportHook(dll, function, reinterpret_cast<void*>(replacement),
                                           module));
        if (hooks_.back()->Installed())
            names_.push_back(function);
    }
    std::vector<std::unique_ptr<ImportHook>> hooks_;
    std::vector<std::string> names_;
};

bool WasRefused(const std::string& what)
{
    std::lock_guard<std::mutex> hold(g_user.lock);
    return std::find(g_user.refused.begin(), g_user.refused.end(), what) != g_user.refused.end();
}

std::vector<std::string> Refused()
{
    std::lock_guard<std::mutex> hold(g_user.lock);
    return g_user.refused;
}

// ---------------------------------------------------------------------------
// Registry helpers of the tests themselves (not hooked).

const char kProductKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze";
const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";
const char kClipboardKey[] =
    "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Clipboard Formats";
const char kReportKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Report Formats";

// ---------------------------------------------------------------------------
// Quillmark32.dll

typedef LONG(WINAPI* RunQuillmarkProc)(LONG, char*);
typedef int(WINAPI* UpdateProc)();
typedef unsigned char(WINAPI* WriteSettingProc)(int, const char*, int);
typedef int(WINAPI* RemoveSettingProc)(int);

const int kSettingRunDemo = 12;
const int kSettingInstallerFilename = 16;
const int kSettingInstallPath = 17;
const int kSettingEnvelopeLeft = 24;

int g_shellStarts = 0;

HINSTANCE WINAPI NotedShellExecute(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT)
{
    ++g_shellStarts;
    return reinterpret_cast<HINSTANCE>(42);
}

class LibraryAsStandardUser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library_ = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
    }
    static void TearDownTestSuite() { FreeLibrary(library_); }
    void SetUp() override
    {
        ASSERT_NE(library_, nullptr);
        g_user.installFolder.clear();
        g_user.machineKeysRefused = true;
    }
    template <class F>
    static F Export(const char* name)
    {
        return reinterpret_cast<F>(GetProcAddress(library_, name));
    }
    static HMODULE library_;
};
HMODULE LibraryAsStandardUser::library_ = nullptr;

TEST_F(LibraryAsStandardUser, StartKeepsTheOtherGenerationsFormatRowsWhole)
{
    RegValue dual = ReadRegValue(HKEY_LOCAL_MACHINE, kProductKey, "DualInstall");
    RegValue ambrel = ReadRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "AmbrelPath");
    WriteRegText(HKEY_LOCAL_MACHINE, kProductKey, "DualInstall", "1");
    WriteRegText(HKEY_LOCAL_MACHINE, kSettingsKey, "AmbrelPath", "C:\\X\\Ambrel3_2010.exe");
    DeleteRegKey(HKEY_LOCAL_MACHINE, kClipboardKey);
    DeleteRegKey(HKEY_LOCAL_MACHINE, kReportKey);
    // Version 6 was started last, by someone who could write the rows.
    WriteRegText(HKEY_LOCAL_MACHINE, kClipboardKey, "Excel Workbook (*.xlsx)",
                 "soa.dll,107,xlsx,ExcelXml12,Excel Workbook (*.xlsx),0");
    WriteRegText(HKEY_LOCAL_MACHINE, kReportKey, "Text Files",
                 "txt,SOA_RptToAscii,1,MS-DOS Text (*.txt),0");
    auto clipboard = RegTextRows(HKEY_LOCAL_MACHINE, kClipboardKey);
    auto report = RegTextRows(HKEY_LOCAL_MACHINE, kReportKey);
    DeleteRegValue(HKEY_CURRENT_USER, kSettingsKey, "RunDemo");

    g_shellStarts = 0;
    {
        StandardUser user(library_);
        ImportHook shell("shell32.dll", "ShellExecuteA", reinterpret_cast<void*>(NotedShellExecute),
                         library_);
        ASSERT_TRUE(shell.Installed() && user.Hooked("RegCreateKeyExA"));
        EXPECT_EQ(Export<RunQuillmarkProc>("RunQuillmark")(1, nullptr), 42);
    }
    EXPECT_TRUE(WasRefused(std::string("HKLM\\") + kClipboardKey));
    EXPECT_TRUE(WasRefused(std::string("HKLM\\") + kReportKey));
    EXPECT_EQ(RegTextRows(HKEY_LOCAL_MACHINE, kClipboardKey), clipboard);
    EXPECT_EQ(RegTextRows(HKEY_LOCAL_MACHINE, kReportKey), report);
    // The start goes on: the user's own settings are written, the launcher started.
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kSettingsKey, "RunDemo"), "Y");
    EXPECT_EQ(g_shellStarts, 1);
    for (const std::string& what : Refused())
        EXPECT_EQ(what.rfind("HKLM\\", 0), 0u) << what;

    DeleteRegKey(HKEY_LOCAL_MACHINE, kClipboardKey);
    DeleteRegKey(HKEY_LOCAL_MACHINE, kReportKey);
    WriteRegValue(HKEY_LOCAL_MACHINE, kProductKey, "DualInstall", dual);
    WriteRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "AmbrelPath", ambrel);
}

TEST_F(LibraryAsStandardUser, InstallLogIsRewrittenOnlyWhereItCanBeAndRetriedOtherwise)
{
    std::string install = MakeTempFolder("qmsuinst");
    std::string kept = install + "\\Install File\\Setup.exe";
    std::string log = install + "\\INSTALL.LOG";
    const std::string oldLog = "Installation log\r\nSource: D:\\SETUP.EXE\r\nLast\r\n";
    ASSERT_TRUE(CreateDirectoryA((install + "\\Install File").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(kept, "x"));
    ASSERT_TRUE(WriteWholeFile(log, oldLog));
    WriteRegText(HKEY_LOCAL_MACHINE, kSettingsKey, "InstallPath", install + "\\");

    const struct {
        const char* who;
        bool folderRefused, keysRefused;
        int result;
        bool rewritten;
    } cases[] = {
        {"standard user", true, true, 0, false},
        // The product key opened up to the users, the install folder not: the
        // name must stay until the log names the kept file.
        {"product key writable", true, false, 0, false},
        {"administrator", false, false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        WriteRegText(HKEY_LOCAL_MACHINE, kSettingsKey, "InstallerFilename", "Setup.exe");
        g_user.installFolder = c.folderRefused ? install : std::string();
        g_user.machineKeysRefused = c.keysRefused;
        int result;
        {
            StandardUser user(library_);
            ASSERT_TRUE(user.Hooked("fopen") && user.Hooked("RegDeleteValueA"));
            result = Export<UpdateProc>("UpdateSourcePathInInstallLog")();
        }
        EXPECT_EQ(result, c.result);
        std::string text;
        ASSERT_TRUE(ReadWholeFile(log, text));
        if (c.rewritten) {
            EXPECT_EQ(text.find("Source: D:"), std::string::npos);
            EXPECT_NE(text.find("Source: " + kept + " | "), std::string::npos);
        } else {
            EXPECT_EQ(text, oldLog);
        }
        EXPECT_EQ(GetFileAttributesA((install + "\\INSTALL.NEW").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kSettingsKey, "InstallerFilename"),
                  c.rewritten ? "(absent)" : "Setup.exe");
        if (c.folderRefused) {
            EXPECT_TRUE(WasRefused(install + "\\INSTALL.NEW"));
        }
    }
    DeleteRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "InstallerFilename");
    DeleteRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "InstallPath");
    RemoveFolderTree(install);
}

TEST_F(LibraryAsStandardUser, MachineSettingsStayAsTheyWere)
{
    RegValue envelope = ReadRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "EnvelopeLeft");
    WriteRegText(HKEY_LOCAL_MACHINE, kSettingsKey, "EnvelopeLeft", "1440");
    {
        StandardUser user(library_);
        ASSERT_TRUE(user.Hooked("RegCreateKeyA") && user.Hooked("RegDeleteValueA"));
        // The front end's Boolean: the write is not reported as failed.
        EXPECT_EQ(Export<WriteSettingProc>("WriteSetting")(kSettingEnvelopeLeft, "720", 1), 1);
        EXPECT_EQ(Export<RemoveSettingProc>("RemoveSetting")(kSettingEnvelopeLeft), 0);
        EXPECT_EQ(Export<WriteSettingProc>("WriteSetting")(kSettingRunDemo, "N", 1), 1);
    }
    EXPECT_TRUE(WasRefused(std::string("HKLM\\") + kSettingsKey + " [EnvelopeLeft]"));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kSettingsKey, "EnvelopeLeft"), "1440");
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kSettingsKey, "RunDemo"), "N");
    WriteRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "EnvelopeLeft", envelope);
}

TEST_F(LibraryAsStandardUser, FoldersAndLockFilesInTheInstallFolderAreLeftAlone)
{
    std::string install = MakeTempFolder("qmsuldb");
    for (const char* name : {"Books.qm", "Books.ldb", "Books.laccdb"})
        ASSERT_TRUE(WriteWholeFile(install + "\\" + name, "x"));
    RegValue last =
        ReadRegValue(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder");
    WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder",
                 install + "\\Books.qm");
    g_user.installFolder = install;
    {
        StandardUser user(library_);
        ASSERT_TRUE(user.Hooked("DeleteFileA") && user.Hooked("MakeSureDirectoryPathExists"));
        Export<void(WINAPI*)()>("DeleteLDBFiles")();
        EXPECT_EQ(Export<int(WINAPI*)(const char*)>("MakeDirExist")((install + "\\Backups").c_str()),
                  0);
    }
    EXPECT_TRUE(WasRefused(install + "\\Books.ldb"));
    EXPECT_TRUE(WasRefused(install + "\\Books.laccdb"));
    for (const char* name : {"Books.qm", "Books.ldb", "Books.laccdb"})
        EXPECT_NE(GetFileAttributesA((install + "\\" + name).c_str()), INVALID_FILE_ATTRIBUTES)
            << name;
    EXPECT_EQ(GetFileAttributesA((install + "\\Backups").c_str()), INVALID_FILE_ATTRIBUTES);
    WriteRegValue(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder", last);
    RemoveFolderTree(install);
}

// ---------------------------------------------------------------------------
// Ambrel3_2010 (its code linked into this test)

const char kCurVer[] = "Access.Application\\CurVer";
const char kOfficeCommon[] = "SOFTWARE\\Microsoft\\Office\\Common";
const char kEngineKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\"
    "87FA5D886C9174D44BCEB5FA380DE229";
const char kServerKey[] =
    "SOFTWARE\\Classes\\CLSID\\{73A4C9C1-D68D-11D0-98BF-00A0C90DC8D9}\\LocalServer32";
const char kDdeKey[] = "Access.Application.10\\shell\\open\\ddeexec";
const char kTrustedKey[] = "Software\\Microsoft\\Office\\14.0\\Access\\Security\\Trusted Locations";

int g_answer = IDNO;
std::vector<std::string> g_boxes;
int g_permissionStarts = 0;
std::string g_curVerAtStart, g_lastInstallAtStart, g_serverAtStart;
decltype(&ShellExecuteExA) g_realShellExecuteEx = nullptr;

int WINAPI AnsweringMessageBox(HWND, LPCSTR, LPCSTR caption, UINT)
{
    g_boxes.push_back(caption);
    return g_answer;
}

// The permissions program is not run here (it has tests of its own): its
// consent and its work are taken as done. Access is started for real, and
// what it will find is noted first.
BOOL WINAPI ConsentingShellExecuteEx(SHELLEXECUTEINFOA* info)
{
    std::string file = info->lpFile ? info->lpFile : "";
    if (file.size() >= 21 && file.compare(file.size() - 21, 21, "AmbrelPermissions.exe") == 0) {
        ++g_permissionStarts;
        std::lock_guard<std::mutex> hold(g_user.lock);
        g_user.repaired = true;
        info->hProcess = nullptr;
        return TRUE;
    }
    g_curVerAtStart = RegText(HKEY_CLASSES_ROOT, kCurVer, "");
    g_lastInstallAtStart = RegText(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall");
    g_serverAtStart = RegText(HKEY_LOCAL_MACHINE, kServerKey, "");
    return g_realShellExecuteEx(info);
}

class AccessLauncherAsStandardUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = {ReadRegValue(HKEY_CLASSES_ROOT, kCurVer, ""),
                  ReadRegValue(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall"),
                  ReadRegValue(HKEY_LOCAL_MACHINE, kEngineKey, "00004102110000000000000000F01FEC"),
                  ReadRegValue(HKEY_LOCAL_MACHINE, kServerKey, ""),
                  ReadRegValue(HKEY_CLASSES_ROOT, kTypeLibKey, "")};
        WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.12");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kEngineKey, "00004102110000000000000000F01FEC");
        WriteRegText(HKEY_LOCAL_MACHINE, kServerKey, "", "C:\\Old\\MSACCESS.EXE");
        WriteRegText(HKEY_CLASSES_ROOT, kDdeKey, "", "[ShellSystem]");
        DeleteRegKey(HKEY_CURRENT_USER, kTrustedKey);
        folder_ = MakeTempFolder("qmsuacc");
        ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder_, "MSACCESS.EXE"));
        ASSERT_TRUE(CopyStandIn("MSACC.OLB", folder_, "MSACC.OLB"));
        RegisterFullAccess(14, folder_.c_str());
        // The object library registered elsewhere, so that the launcher
        // registers it again.
        WriteRegText(HKEY_CLASSES_ROOT, kTypeLibKey, "", "C:\\Old\\MSACC.OLB");
        DeleteLogFile();
        g_boxes.clear();
        g_permissionStarts = 0;
        g_user.installFolder.clear();
        g_user.machineKeysRefused = true;
    }
    void TearDown() override
    {
        EndStandIns();
        RegisterFullAccess(14, nullptr);
        DeleteRegKey(HKEY_CLASSES_ROOT, "Access.Application.10");
        WriteRegValue(HKEY_CLASSES_ROOT, kCurVer, "", saved_[0]);
        WriteRegValue(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall", saved_[1]);
        WriteRegValue(HKEY_LOCAL_MACHINE, kEngineKey, "00004102110000000000000000F01FEC",
                      saved_[2]);
        WriteRegValue(HKEY_LOCAL_MACHINE, kServerKey, "", saved_[3]);
        WriteRegValue(HKEY_CLASSES_ROOT, kTypeLibKey, "", saved_[4]);
        DeleteRegKey(HKEY_CURRENT_USER, kTrustedKey);
        DeleteLogFile();
        RemoveFolderTree(folder_);
    }
    void Run(int answer, const std::string& line)
    {
        g_answer = answer;
        StandardUser user(GetModuleHandleA(nullptr));
        ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(AnsweringMessageBox));
        ImportHook shell("shell32.dll", "ShellExecuteExA",
                         reinterpret_cast<void*>(ConsentingShellExecuteEx));
        ASSERT_TRUE(box.Installed() && shell.Installed());
        ASSERT_TRUE(user.Hooked("RegSetValueExA") && user.Hooked("RegOpenKeyExA") &&
                    user.Hooked("RegisterTypeLib"));
        g_realShellExecuteEx = shell.Original<decltype(&ShellExecuteExA)>();
        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), line.c_str()), 0);
    }
    static const char kTypeLibKey[];
    std::vector<RegValue> saved_;
    std::string folder_;
};
const char AccessLauncherAsStandardUser::kTypeLibKey[] =
    "TypeLib\\{4AFFC9A0-5F99-101B-AF4E-00AA003F0F07}\\9.0\\0\\win32";

bool EndsNormally(const Lines& log)
{
    auto at = std::find(log.begin(), log.end(), "Restoring registry keys");
    return at != log.end() && at + 1 != log.end() && *(at + 1) == "Exiting application";
}

std::string TrustedPath()
{
    std::vector<std::string> entries = RegSubkeys(HKEY_CURRENT_USER, kTrustedKey);
    if (entries.empty())
        return "(none)";
    return RegText(HKEY_CURRENT_USER, std::string(kTrustedKey) + "\\" + entries[0], "Path");
}

TEST_F(AccessLauncherAsStandardUser, RefusedMachineWritesAskForTheRepairAndAccessStarts)
{
    Run(IDNO, "-LOGGING -WAIT=50 " + folder_ + "\\db.accdb");
    // Both checked writes ask for the repair; the user declines each.
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Registry Error", "Registry Error"}));
    EXPECT_EQ(g_permissionStarts, 0);
    EXPECT_NE(RecordedCommandLine(folder_ + "\\MSACCESS.EXE").find("db.accdb"), std::string::npos);
    EXPECT_TRUE(EndsNormally(LogFileLines()));

    // Every machine-wide write was refused and changed nothing...
    for (const char* what :
         {"HKLM\\SOFTWARE\\Microsoft\\Office\\Common", "HKCR\\TypeLib", "HKCR\\Access.Application\\CurVer",
          "HKCR\\Access.Application.10\\shell\\open\\ddeexec"})
        EXPECT_TRUE(WasRefused(what)) << what;
    EXPECT_TRUE(WasRefused(std::string("HKLM\\") + kEngineKey));
    EXPECT_TRUE(WasRefused(std::string("HKLM\\") + kServerKey));
    EXPECT_EQ(g_curVerAtStart, "Access.Application.12");
    EXPECT_EQ(g_lastInstallAtStart, "(absent)");
    EXPECT_EQ(g_serverAtStart, "C:\\Old\\MSACCESS.EXE");
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.12");
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kTypeLibKey, ""), "C:\\Old\\MSACC.OLB");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall"), "(absent)");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kEngineKey, "00004102110000000000000000F01FEC"),
              "(absent)");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kServerKey, ""), "C:\\Old\\MSACCESS.EXE");
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kDdeKey, ""), "[ShellSystem]");
    // ...while the user's own settings were made.
    for (const std::string& what : Refused())
        EXPECT_TRUE(what.rfind("HKLM\\", 0) == 0 || what.rfind("HKCR\\", 0) == 0) << what;
    EXPECT_EQ(lstrcmpiA(TrustedPath().c_str(), (folder_ + "\\").c_str()), 0) << TrustedPath();
}

TEST_F(AccessLauncherAsStandardUser, RepairAfterConsentLetsTheCheckedWritesThrough)
{
    Run(IDYES, "-LOGGING -WAIT=50 " + folder_ + "\\db.accdb");
    // The first refusal asks; after the repair the object library and
    // CurVer go through, so nothing asks again.
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Registry Error"}));
    EXPECT_EQ(g_permissionStarts, 1);
    EXPECT_NE(RecordedCommandLine(folder_ + "\\MSACCESS.EXE").find("db.accdb"), std::string::npos);
    EXPECT_TRUE(EndsNormally(LogFileLines()));
    EXPECT_EQ(g_curVerAtStart, "Access.Application.14");
    EXPECT_EQ(lstrcmpiA(g_serverAtStart.c_str(), (folder_ + "\\MSACCESS.EXE").c_str()), 0)
        << g_serverAtStart;
    // Written before the repair was offered, so refused in this run.
    EXPECT_EQ(g_lastInstallAtStart, "(absent)");
    // Once Access is up the snapshot puts the Access keys back.
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.12");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kServerKey, ""), "C:\\Old\\MSACCESS.EXE");
}

TEST_F(AccessLauncherAsStandardUser, RestoreFromTheFileIsRefusedWithoutAMessage)
{
    ASSERT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-CAPTURE"), 0);
    WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.15");
    Run(IDNO, "-RESTORE");
    EXPECT_TRUE(WasRefused("HKCR\\Access.Application\\CurVer"));
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.15");
    EXPECT_TRUE(g_boxes.empty());
    DeleteFileA(SnapshotFilePath().c_str());
}

}  // namespace
