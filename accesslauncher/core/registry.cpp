#include "registry.h"

#include <memory>
#include <new>

BOOL GetOsVersion(DWORD* major, DWORD* minor, DWORD* platformId)
{
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;  // 148
    BOOL ok = GetVersionExA(&info);
    if (ok) {
        *major = info.dwMajorVersion;
        *minor = info.dwMinorVersion;
        *platformId = info.dwPlatformId;
    }
    return ok;
}

OsKind::OsKind() : isMajor4(false), isVistaOrLater(false), isWin9x(false)
{
    DWORD major = 0, minor = 0, platform = 0;
    if (GetOsVersion(&major, &minor, &platform)) {
        isMajor4 = major == 4;
        isVistaOrLater = major >= 6;
        isWin9x = platform == VER_PLATFORM_WIN32_WINDOWS;
    }
}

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
    if (root != HKEY_LOCAL_MACHINE || subkey == nullptr || lstrlenA(subkey) < length ||
        (subkey[length] != 0 && subkey[length] != '\\') ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, subkey, length, kInstallerData,
                       length) != CSTR_EQUAL)
        return 0;
    static const bool wow64 = RunsOnWow64();
    return wow64 ? KEY_WOW64_64KEY : 0;
}

LONG ReadRegString(HKEY root, const char* subkey, const char* valueName, std::string& out)
{
    const DWORD kSize = 4096;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kSize]);
    if (!buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    buffer[0] = 0;

    RegKey key;
    LONG rc = RegOpenKeyExA(root, subkey, 0, kReadAccess | RegistryViewOf(root, subkey), key.Out());
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD type = 0, size = kSize;
    rc = RegQueryValueExA(key.Get(), valueName, nullptr, &type,
                          reinterpret_cast<BYTE*>(buffer.get()), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    if (size == 0) {
        out.clear();
        return ERROR_SUCCESS;
    }
    if (buffer[size - 1] != 0)
        return ERROR_INVALID_DATA;
    out.assign(buffer.get());
    return ERROR_SUCCESS;
}

LONG ReadRegDword(HKEY root, const char* subkey, const char* valueName, DWORD& out)
{
    RegKey key;
    LONG rc = RegOpenKeyExA(root, subkey, 0, kReadAccess | RegistryViewOf(root, subkey), key.Out());
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD type = 0, size = sizeof(DWORD);
    rc = RegQueryValueExA(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&out),
                          &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    return type == REG_DWORD ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

static LONG CreateWritableKey(HKEY root, const char* subkey, HKEY* key)
{
    return RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           kWriteAccess | RegistryViewOf(root, subkey), nullptr, key, nullptr);
}

LONG WriteRegString(HKEY root, const char* subkey, const char* valueName, const char* text,
                    int createFlag)
{
    if (text == nullptr)
        return ERROR_INVALID_PARAMETER;
    RegKey key;
    LONG rc = createFlag == 1 ? CreateWritableKey(root, subkey, key.Out())
                              : RegOpenKeyExA(root, subkey, 0,
                                              kWriteAccess | RegistryViewOf(root, subkey),
                                              key.Out());
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegSetValueExA(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(lstrlenA(text) + 1));
}

LONG WriteRegDword(HKEY root, const char* subkey, const char* valueName, DWORD value)
{
    RegKey key;
    LONG rc = CreateWritableKey(root, subkey, key.Out());
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegSetValueExA(key.Get(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// Where class registrations go on this Windows.
static HKEY ClassesRoot(const OsKind& os, const char* subkey, std::string& path)
{
    if (os.isMajor4) {
        path = subkey;
        return HKEY_CLASSES_ROOT;
    }
    path = std::string("SOFTWARE\\Classes\\") + subkey;
    return HKEY_CURRENT_USER;
}

LONG WriteClassesString(const OsKind& os, const char* subkey, const char* valueName,
                        const char* text)
{
    std::string path;
    HKEY root = ClassesRoot(os, subkey, path);
    return WriteRegString(root, path.c_str(), valueName, text, 1);
}

LONG WriteClassesDword(const OsKind& os, const char* subkey, const char* valueName, DWORD value)
{
    std::string path;
    HKEY root = ClassesRoot(os, subkey, path);
    return WriteRegDword(root, path.c_str(), valueName, value);
}

LONG DeleteRegTree(HKEY parent, const char* name)
{
    RegKey key;
    LONG rc = RegOpenKeyExA(parent, name, 0, kWriteAccess, key.Out());
    if (rc != ERROR_SUCCESS)
        return rc;
    for (;;) {
        char child[256];
        DWORD size = sizeof child;
        if (RegEnumKeyExA(key.Get(), 0, child, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        rc = DeleteRegTree(key.Get(), child);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    key.Close();
    return RegDeleteKeyA(parent, name);
}

LONG DeleteClassesTree(const char* path)
{
    return DeleteRegTree(HKEY_CLASSES_ROOT, path);
}

bool EnumRegSubkeys(HKEY root, const char* path, std::vector<std::string>& names)
{
    RegKey key;
    if (RegOpenKeyExA(root, path, 0, kReadAccess, key.Out()) != ERROR_SUCCESS)
        return false;
    const DWORD kNameSize = 1024;
    char name[kNameSize];
    DWORD count = 0;
    for (;;) {
        DWORD size = kNameSize;
        if (RegEnumKeyExA(key.Get(), count, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        ++count;
    }
    names.clear();
    for (DWORD i = 0; i < count; ++i) {
        DWORD size = kNameSize;
        if (RegEnumKeyExA(key.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            names.emplace_back(name, size);
        else
            names.emplace_back();
    }
    return true;
}
