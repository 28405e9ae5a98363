/*
 * Chooses registry views, keys and folder paths according to whether this 32-bit process runs
 * under WOW64. Each view helper calls RunsOnWow64 again. ProgramKeyView gives the Installer view
 * only for HKLM keys at or below the Installer key.
 */
#include "registryview.h"

#include <shlobj.h>

bool RunsOnWow64()
{
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    // Looked up at run time; when kernel32 lacks the export, the process is treated as not running
    // on WOW64.
    IsWow64ProcessFn isWow64 = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

REGSAM InstallerDataView()
{
    return RunsOnWow64() ? KEY_WOW64_64KEY : 0;
}

REGSAM ProgramsView()
{
    return RunsOnWow64() ? KEY_WOW64_32KEY : 0;
}

std::string NativeSoftwareKey(const std::string& rest)
{
    return (RunsOnWow64() ? "SOFTWARE\\Wow6432Node\\" : "SOFTWARE\\") + rest;
}

std::string ShellFolder(int csidl)
{
    char folder[MAX_PATH] = "";
    if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return std::string();
    return folder;
}

std::string EnvironmentText(const char* name)
{
    char value[MAX_PATH * 2] = "";
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // A length of 0 means the variable is unset, and a length at least the buffer size means it
    // did not fit; both give "(none)".
    return length > 0 && length < sizeof value ? value : "(none)";
}

REGSAM ProgramKeyView(HKEY root, const std::string& subkey)
{
    static const char kInstaller[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer";
    const size_t length = sizeof kInstaller - 1;
    // The match ignores case: "...\Installer" and "...\Installer\UserData" match, while
    // "...\InstallerX" does not.
    if (root != HKEY_LOCAL_MACHINE || subkey.size() < length ||
        (subkey.size() > length && subkey[length] != '\\') ||
        lstrcmpiA(subkey.substr(0, length).c_str(), kInstaller) != 0)
        return 0;
    return InstallerDataView();
}
