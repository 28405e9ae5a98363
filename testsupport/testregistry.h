// The registry as the tests read, write and clear it. view is
// KEY_WOW64_64KEY or KEY_WOW64_32KEY for one view, 0 for this process's own
// (registryview.h says which view our programs use).
//
// The writers are macros that pass the caller's file and line: a write that
// fails is reported there as a test failure, and gives false.
#pragma once
#include <windows.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// A value as it is: its type (REG_NONE, 0, when absent) and its bytes.
struct RegValue {
    DWORD type = REG_NONE;
    std::string data;

    bool Exists() const { return type != REG_NONE; }
    bool operator==(const RegValue& other) const
    {
        return type == other.type && data == other.data;
    }
};
std::ostream& operator<<(std::ostream& out, const RegValue& value);

// A text value's bytes, the terminating null included.
RegValue TextValue(const std::string& text, DWORD type = REG_SZ);
RegValue NumberValue(DWORD number);

RegValue ReadRegValue(HKEY root, const std::string& key, const char* name, REGSAM view = 0);

// A text value of the given type as it is stored (no expansion); "(absent)"
// when there is none, "(type N)" when the value is of another type.
std::string RegText(HKEY root, const std::string& key, const char* name, REGSAM view = 0,
                    DWORD type = REG_SZ);

// A DWORD value, or -1 when it is absent or of another type.
long long RegNumber(HKEY root, const std::string& key, const char* name, REGSAM view = 0);

bool RegKeyExists(HKEY root, const std::string& key, REGSAM view = 0);

// The names of a key's subkeys in index order (none when it is missing).
std::vector<std::string> RegSubkeys(HKEY root, const std::string& key, REGSAM view = 0);

// Every value of a key by name: its text, or "(type N)" for one that is not
// REG_SZ.
std::map<std::string, std::string> RegTextRows(HKEY root, const std::string& key,
                                               REGSAM view = 0);

// Writes the value (creating the key and its parents); a value of type
// REG_NONE is deleted instead.
#define WriteRegValue(...) WriteRegValueAt(__FILE__, __LINE__, __VA_ARGS__)
#define WriteRegText(...) WriteRegTextAt(__FILE__, __LINE__, __VA_ARGS__)
#define WriteRegNumber(...) WriteRegNumberAt(__FILE__, __LINE__, __VA_ARGS__)
bool WriteRegValueAt(const char* file, int line, HKEY root, const std::string& key,
                     const char* name, const RegValue& value, REGSAM view = 0);
bool WriteRegTextAt(const char* file, int line, HKEY root, const std::string& key,
                    const char* name, const std::string& text, REGSAM view = 0);
bool WriteRegNumberAt(const char* file, int line, HKEY root, const std::string& key,
                      const char* name, DWORD number, REGSAM view = 0);

// Removing what is not there is no failure.
void DeleteRegValue(HKEY root, const std::string& key, const char* name, REGSAM view = 0);
void DeleteRegKey(HKEY root, const std::string& key, REGSAM view = 0);

// Puts the values added, and the keys on their paths that did not exist,
// back as they were when they were added, last added first.
class KeptRegistryValues {
public:
    KeptRegistryValues() = default;
    ~KeptRegistryValues();

    void Add(HKEY root, const std::string& key, const char* name, REGSAM view = 0);

private:
    KeptRegistryValues(const KeptRegistryValues&) = delete;
    KeptRegistryValues& operator=(const KeptRegistryValues&) = delete;

    struct Kept {
        HKEY root;
        std::string key;
        std::string name;
        REGSAM view;
        RegValue before;
    };
    struct NewKey {
        HKEY root;
        std::string path;
        REGSAM view;
    };
    std::vector<Kept> values_;
    std::vector<NewKey> newKeys_;
};

// The parts of a key's security named by info, as a descriptor string
// ("D:(A;CI;KA;;;BU)"), under HKEY_LOCAL_MACHINE; "error N" when they cannot
// be read.
std::string KeySecurityText(const char* subkey, SECURITY_INFORMATION info, REGSAM view = 0);

// Creates the key under HKEY_LOCAL_MACHINE (and its parents) and writes the
// access and audit lists of text to it as given, inherited entries included.
bool CreateKeyWithSecurity(const char* subkey, const char* text, REGSAM view = 0);
