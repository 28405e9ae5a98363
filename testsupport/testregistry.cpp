/*
 * Wraps the registry calls the tests need. Reads give a RegValue whose REG_NONE type means absent,
 * and the text and number readers turn that into strings or -1. Writers create the key path and
 * report failures through gtest at the caller's file and line. KeptRegistryValues records values
 * and missing key prefixes in Add and restores them in its destructor, using the same read, write
 * and delete helpers. The last two functions read and set the security of keys under
 * HKEY_LOCAL_MACHINE as SDDL strings.
 */
#include "testregistry.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>

std::ostream& operator<<(std::ostream& out, const RegValue& value)
{
    if (!value.Exists())
        return out << "(absent)";
    // data.c_str() stops at the first null, so a DWORD prints as raw bytes and a multi-string
    // shows only its first string.
    return out << "type " << value.type << " \"" << value.data.c_str() << "\"";
}

RegValue TextValue(const std::string& text, DWORD type)
{
    return {type, std::string(text.c_str(), text.size() + 1)};
}

RegValue NumberValue(DWORD number)
{
    // The DWORD's own four bytes in machine order, as REG_DWORD stores them.
    return {REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
}

RegValue ReadRegValue(HKEY root, const std::string& key, const char* name, REGSAM view)
{
    RegValue value;
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
        return value;
    DWORD type = REG_NONE, size = 0;
    // The first query asks only for the size; the second may report fewer bytes, so data is cut to
    // that. A failed second read leaves type REG_NONE and so reads as absent, as does a value
    // actually stored as REG_NONE.
    if (RegQueryValueExA(handle, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        if (RegQueryValueExA(handle, name, nullptr, &type,
                             reinterpret_cast<BYTE*>(&value.data[0]), &size) == ERROR_SUCCESS) {
            value.type = type;
            value.data.resize(size);
        } else {
            value.data.clear();
        }
    }
    RegCloseKey(handle);
    return value;
}

std::string RegText(HKEY root, const std::string& key, const char* name, REGSAM view, DWORD type)
{
    RegValue value = ReadRegValue(root, key, name, view);
    if (!value.Exists())
        return "(absent)";
    if (value.type != type)
        return "(type " + std::to_string(value.type) + ")";
    return std::string(value.data.c_str());
}

long long RegNumber(HKEY root, const std::string& key, const char* name, REGSAM view)
{
    RegValue value = ReadRegValue(root, key, name, view);
    DWORD number = 0;
    // The result is a long long so that -1 cannot collide with any DWORD from 0 through
    // 4294967295.
    if (value.type != REG_DWORD || value.data.size() != sizeof number)
        return -1;
    memcpy(&number, value.data.data(), sizeof number);
    return number;
}

bool RegKeyExists(HKEY root, const std::string& key, REGSAM view)
{
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::vector<std::string> RegSubkeys(HKEY root, const std::string& key, REGSAM view)
{
    std::vector<std::string> names;
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
        return names;
    // 256 holds the longest key name the registry allows plus its null; enumeration ends at the
    // first error, normally ERROR_NO_MORE_ITEMS.
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(handle);
    return names;
}

std::map<std::string, std::string> RegTextRows(HKEY root, const std::string& key, REGSAM view)
{
    std::map<std::string, std::string> rows;
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
        return rows;
    for (DWORD i = 0;; ++i) {
        char name[256], data[1024];
        // One byte is held back so the null written after the data always fits, even for REG_SZ
        // data stored without one.
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = REG_NONE;
        if (RegEnumValueA(handle, i, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS)
            break;
        data[dataSize] = 0;
        rows[name] = type == REG_SZ ? std::string(data) : "(type " + std::to_string(type) + ")";
    }
    RegCloseKey(handle);
    return rows;
}

bool WriteRegValueAt(const char* file, int line, HKEY root, const std::string& key,
                     const char* name, const RegValue& value, REGSAM view)
{
    HKEY handle;
    // RegCreateKeyExA opens an existing key, or creates it together with any missing parents.
    LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                              &handle, nullptr);
    if (rc != ERROR_SUCCESS) {
        // ADD_FAILURE_AT is non-fatal, so the test goes on and the caller gets false.
        ADD_FAILURE_AT(file, line) << "cannot create or open " << key << " (error " << rc << ")";
        return false;
    }
    // An absent value deletes instead of writing; the key is still created, and a value that is
    // already missing is not an error.
    if (!value.Exists()) {
        RegDeleteValueA(handle, name);
        RegCloseKey(handle);
        return true;
    }
    rc = RegSetValueExA(handle, name, 0, value.type,
                        reinterpret_cast<const BYTE*>(value.data.data()),
                        static_cast<DWORD>(value.data.size()));
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS) {
        ADD_FAILURE_AT(file, line) << "cannot write " << key << " \"" << (name ? name : "")
                                   << "\" (error " << rc << ")";
        return false;
    }
    return true;
}

bool WriteRegTextAt(const char* file, int line, HKEY root, const std::string& key,
                    const char* name, const std::string& text, REGSAM view)
{
    return WriteRegValueAt(file, line, root, key, name, TextValue(text), view);
}

bool WriteRegNumberAt(const char* file, int line, HKEY root, const std::string& key,
                      const char* name, DWORD number, REGSAM view)
{
    return WriteRegValueAt(file, line, root, key, name, NumberValue(number), view);
}

void DeleteRegValue(HKEY root, const std::string& key, const char* name, REGSAM view)
{
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE | view, &handle) == ERROR_SUCCESS) {
        RegDeleteValueA(handle, name);
        RegCloseKey(handle);
    }
}

void DeleteRegKey(HKEY root, const std::string& key, REGSAM view)
{
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &handle) == ERROR_SUCCESS) {
        // RegDeleteTreeA with no subkey empties the key of its subkeys and values; RegDeleteKeyExA
        // then removes the key itself in the given view.
        RegDeleteTreeA(handle, nullptr);
        RegCloseKey(handle);
    }
    RegDeleteKeyExA(root, key.c_str(), view, 0);
}

void KeptRegistryValues::Add(HKEY root, const std::string& key, const char* name, REGSAM view)
{
    values_.push_back({root, key, name, view, ReadRegValue(root, key, name, view)});
    // Walks every prefix of key: for "A\B\C" it checks "A", then "A\B", then "A\B\C" once find
    // gives npos, and records each prefix that does not exist yet.
    for (size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
        std::string path = key.substr(0, end);
        if (!RegKeyExists(root, path, view))
            newKeys_.push_back({root, path, view});
        if (end == std::string::npos)
            break;
    }
}

KeptRegistryValues::~KeptRegistryValues()
{
    // Because the order is reversed, a value added twice ends with what the first Add saw.
    for (auto kept = values_.rbegin(); kept != values_.rend(); ++kept) {
        if (kept->before.Exists())
            WriteRegValue(kept->root, kept->key, kept->name.c_str(), kept->before, kept->view);
        else
            DeleteRegValue(kept->root, kept->key, kept->name.c_str(), kept->view);
    }
    // Deepest first; a key that still has children stays.
    std::sort(newKeys_.begin(), newKeys_.end(),
              [](const NewKey& a, const NewKey& b) { return a.path.size() > b.path.size(); });
    // Failures are ignored, so a key that is already gone, or one recorded twice, does no harm.
    for (const NewKey& key : newKeys_)
        RegDeleteKeyExA(key.root, key.path.c_str(), key.view, 0);
}

std::string KeySecurityText(const char* subkey, SECURITY_INFORMATION info, REGSAM view)
{
    const REGSAM access =
        READ_CONTROL | ((info & SACL_SECURITY_INFORMATION) ? ACCESS_SYSTEM_SECURITY : 0) | view;
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, access, &key);
    if (opened != ERROR_SUCCESS)
        return "error " + std::to_string(opened);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = GetSecurityInfo(key, SE_REGISTRY_KEY, info, nullptr, nullptr, nullptr, nullptr,
                                   &descriptor);
    // The descriptor that GetSecurityInfo allocates is self-contained, so the key can be closed
    // first; the descriptor itself is freed with LocalFree.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return "error " + std::to_string(result);
    char* text = nullptr;
    std::string converted = "error converting";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, info,
                                                             &text, nullptr)) {
        converted = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return converted;
}

bool CreateKeyWithSecurity(const char* subkey, const char* text, REGSAM view)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr, sacl = nullptr;
    // dacl and sacl point into descriptor, so descriptor is freed only after SetSecurityInfo has
    // used them.
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted);
    HKEY key = nullptr;
    bool written = false;
    // An existing key is opened and its lists are replaced; ACCESS_SYSTEM_SECURITY is needed to
    // write the SACL.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0,
                        KEY_ALL_ACCESS | ACCESS_SYSTEM_SECURITY | view, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        written = SetSecurityInfo(key, SE_REGISTRY_KEY,
                                  DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, sacl) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    LocalFree(descriptor);
    return written;
}
