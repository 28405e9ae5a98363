/*
 * Chooses the registry view for one key: only keys at or below the Windows Installer data path
 * under HKEY_LOCAL_MACHINE get KEY_WOW64_64KEY, and only when this process runs under WOW64.
 */
#include "accesskeyview.h"

static bool RunsOnWow64()
{
    // IsWow64Process is missing from early XP: looked up, not imported.
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    IsWow64ProcessFn isWow64 = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

REGSAM RegistryViewOf(HKEY root, const char* subkey)
{
    static const char kInstallerData[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer";
    const int length = sizeof kInstallerData - 1;
    // The character after the prefix must end the string or be a backslash, so a sibling key whose
    // name only starts the same way gets 0.
    if (root != HKEY_LOCAL_MACHINE || subkey == nullptr || lstrlenA(subkey) < length ||
        (subkey[length] != 0 && subkey[length] != '\\') ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, subkey, length, kInstallerData,
                       length) != CSTR_EQUAL)
        return 0;
    // Probed once per process, on the first matching key.
    static const bool wow64 = RunsOnWow64();
    return wow64 ? KEY_WOW64_64KEY : 0;
}
