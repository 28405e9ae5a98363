/*
 * Wraps the Win32 registry calls the launcher needs; each function opens its own key through a
 * RegKey and returns the first error code. Reads and writes add to the access mask the view flag
 * that RegistryViewOf gives for the root and subkey; deletion and enumeration do not. OsKind
 * records the Windows version once, and ClassesRoot uses its isMajor4 to choose where class
 * registrations are written.
 */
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

// All three stay false when GetVersionExA fails.
OsKind::OsKind() : isMajor4(false), isVistaOrLater(false), isWin9x(false)
{
    DWORD major = 0, minor = 0, platform = 0;
    if (GetOsVersion(&major, &minor, &platform)) {
        isMajor4 = major == 4;
        isVistaOrLater = major >= 6;
        isWin9x = platform == VER_PLATFORM_WIN32_WINDOWS;
    }
}

LONG ReadRegString(HKEY root, const char* subkey, const char* valueName, std::string& out,
                   DWORD* typeOut)
{
    const DWORD kSize = 4096;
    // A value longer than 4096 bytes makes RegQueryValueExA fail, and that code is returned as it
    // is.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kSize]);
    if (!buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    buffer[0] = 0;

    RegKey key;
    LONG rc = RegOpenKeyExA(root, subkey, 0, kReadAccess | RegistryViewOf(root, subkey), key.out());
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD type = 0, size = kSize;
    rc = RegQueryValueExA(key.get(), valueName, nullptr, &type,
                          reinterpret_cast<BYTE*>(buffer.get()), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    if (typeOut != nullptr)
        *typeOut = type;
    // A value stored with no data reads as an empty string.
    if (size == 0) {
        out.clear();
        return ERROR_SUCCESS;
    }
    // The data must end with its NUL, so a value stored without one is refused rather than read
    // past its end. assign stops at the first NUL, so text after an embedded NUL is dropped.
    if (buffer[size - 1] != 0)
        return ERROR_INVALID_DATA;
    out.assign(buffer.get());
    return ERROR_SUCCESS;
}

LONG ReadRegDword(HKEY root, const char* subkey, const char* valueName, DWORD& out)
{
    RegKey key;
    LONG rc = RegOpenKeyExA(root, subkey, 0, kReadAccess | RegistryViewOf(root, subkey), key.out());
    if (rc != ERROR_SUCCESS)
        return rc;
    // Only 4 bytes fit, so a longer value fails in RegQueryValueExA, and a value of another type
    // is refused by the type check.
    DWORD type = 0, size = sizeof(DWORD);
    rc = RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&out),
                          &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    return type == REG_DWORD ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

static LONG CreateWritableKey(HKEY root, const char* subkey, HKEY* key)
{
    // RegCreateKeyExA opens the key when it exists and otherwise creates it.
    return RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           kWriteAccess | RegistryViewOf(root, subkey), nullptr, key, nullptr);
}

LONG WriteRegString(HKEY root, const char* subkey, const char* valueName, const char* text,
                    int createFlag, DWORD type)
{
    if (text == nullptr)
        return ERROR_INVALID_PARAMETER;
    RegKey key;
    // Only createFlag 1 creates a missing key. Any other value needs the key to exist already.
    LONG rc = createFlag == 1 ? CreateWritableKey(root, subkey, key.out())
                              : RegOpenKeyExA(root, subkey, 0,
                                              kWriteAccess | RegistryViewOf(root, subkey),
                                              key.out());
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size counts the terminating NUL, so the stored string ends with one and passes
    // ReadRegString's check.
    return RegSetValueExA(key.get(), valueName, 0, type, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(lstrlenA(text) + 1));
}

LONG WriteRegDword(HKEY root, const char* subkey, const char* valueName, DWORD value)
{
    RegKey key;
    // Unlike WriteRegString, this always creates the key when it is missing.
    LONG rc = CreateWritableKey(root, subkey, key.out());
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegSetValueExA(key.get(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// Where class registrations go on this Windows.
static HKEY ClassesRoot(const OsKind& os, const char* subkey, std::string& path)
{
    // Example: subkey Access.Application goes to HKEY_CURRENT_USER under
    // SOFTWARE\Classes\Access.Application, or straight under HKEY_CLASSES_ROOT on major version 4.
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
    LONG rc = RegOpenKeyExA(parent, name, 0, kWriteAccess, key.out());
    if (rc != ERROR_SUCCESS)
        return rc;
    // Index 0 is read each time because each deleted child shifts the rest down. Any enumeration
    // failure, including no child left, ends the loop and leaves RegDeleteKeyA to give the result.
    for (;;) {
        char child[256];
        DWORD size = sizeof child;
        if (RegEnumKeyExA(key.get(), 0, child, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // Recursion deletes the child's own subtree first. The first failure stops the whole
        // deletion and is returned.
        rc = DeleteRegTree(key.get(), child);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    // This handle to the key is given up before its parent deletes it.
    key.reset();
    return RegDeleteKeyA(parent, name);
}

LONG DeleteClassesTree(const char* path)
{
    // Always HKEY_CLASSES_ROOT, unlike the WriteClasses functions, which choose the root from
    // OsKind.
    return DeleteRegTree(HKEY_CLASSES_ROOT, path);
}

bool EnumRegSubkeys(HKEY root, const char* path, std::vector<std::string>& names)
{
    RegKey key;
    if (RegOpenKeyExA(root, path, 0, kReadAccess, key.out()) != ERROR_SUCCESS)
        return false;
    const DWORD kNameSize = 1024;
    char name[kNameSize];
    DWORD count = 0;
    // The first pass counts the subkeys, and the second reads each one by its index.
    for (;;) {
        DWORD size = kNameSize;
        if (RegEnumKeyExA(key.get(), count, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        ++count;
    }
    // names is cleared only once the key is open, so a false return leaves it as it was.
    names.clear();
    for (DWORD i = 0; i < count; ++i) {
        DWORD size = kNameSize;
        // A name that cannot be read on this pass, for example one too long for the 1024-character
        // buffer, is stored as an empty entry, so the vector keeps one entry per index.
        if (RegEnumKeyExA(key.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            names.emplace_back(name, size);
        else
            names.emplace_back();
    }
    return true;
}
