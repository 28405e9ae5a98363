// Reading and clearing the registry around the preparation's tests.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// A string value's text, or "(missing)" when it is absent or not a string.
// view: KEY_WOW64_64KEY or KEY_WOW64_32KEY for one view, 0 for the caller's.
inline std::string Text(HKEY root, const std::string& key, const char* value, REGSAM view = 0)
{
    // The buffer starts zeroed and only sizeof buffer - 1 bytes are offered to the read, so the
    // last byte always stays a terminating zero. A value too long for that room fails the read and
    // gives "(missing)".
    char buffer[2048] = "";
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
        return "(missing)";
    // RRF_NOEXPAND keeps a REG_EXPAND_SZ value's own type, so such a value fails the REG_SZ check
    // below and also reads as "(missing)".
    LONG rc = RegGetValueA(handle, nullptr, value, RRF_RT_ANY | RRF_NOEXPAND, &type, buffer, &size);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return "(missing)";
    return buffer;
}

// A DWORD value, or -1 when it is absent or of another type.
inline long long Dword(HKEY root, const std::string& key, const char* value)
{
    DWORD data = 0, size = sizeof data, type = 0;
    // There is no view parameter here, so the subkey is opened in the caller's own view.
    if (RegGetValueA(root, key.c_str(), value, RRF_RT_ANY, &type, &data, &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return -1;
    return data;
}

inline bool KeyExists(HKEY root, const std::string& key, REGSAM view = 0)
{
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

inline void RemoveKey(HKEY root, const std::string& key, REGSAM view = 0)
{
    HKEY handle;
    // RegDeleteKeyExA cannot remove a key that still has subkeys, so the tree under it is emptied
    // first. Every failure is ignored, so a missing key is a no-op.
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &handle) == ERROR_SUCCESS) {
        RegDeleteTreeA(handle, nullptr);
        RegCloseKey(handle);
    }
    RegDeleteKeyExA(root, key.c_str(), view, 0);
}

inline void SetText(HKEY root, const std::string& key, const char* value, const std::string& text,
                    REGSAM view = 0)
{
    HKEY handle;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The size counts the terminating zero as part of the stored string.
    RegSetValueExA(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(handle);
}

inline void SetDword(HKEY root, const std::string& key, const char* value, DWORD data)
{
    // RegSetKeyValueA creates the key when it is missing.
    RegSetKeyValueA(root, key.c_str(), value, REG_DWORD, &data, sizeof data);
}

inline std::vector<std::string> Subkeys(HKEY root, const std::string& key)
{
    std::vector<std::string> names;
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The size is reset on each pass because RegEnumKeyExA overwrites it with the length it
        // read. A name that does not fit in 256 characters ends the listing early, just as the end
        // of the list does.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(handle);
    return names;
}
