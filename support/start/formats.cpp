#include "formats.h"

#include <string>
#include <vector>

int WriteRow(HKEY hive, const char* keyPath, DWORD type, const char* name, const char* data)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG rc = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data),
                             static_cast<DWORD>(lstrlenA(data) + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int DeleteRow(const char* keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return 0;
    LONG rc = RegDeleteValueA(key, name);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

namespace {

// One row as it stood before a set ran, so that a set that could not be
// written whole is taken back instead of leaving Access a mixture.
struct SavedRow {
    const char* keyPath;
    const char* name;
    bool present;
    DWORD type;
    std::string data;
};

bool ReadRowValue(const char* keyPath, const char* name, DWORD& type, std::string& data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data.assign(size, '\0');
        rc = RegQueryValueExA(key, name, nullptr, &type,
                              size ? reinterpret_cast<BYTE*>(&data[0]) : nullptr, &size);
        data.resize(size);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void SaveRow(std::vector<SavedRow>& saved, const char* keyPath, const char* name)
{
    SavedRow row = {keyPath, name, false, REG_SZ, std::string()};
    row.present = ReadRowValue(keyPath, name, row.type, row.data);
    saved.push_back(row);
}

bool RowAbsent(const char* keyPath, const char* name)
{
    DWORD type = 0;
    std::string data;
    return !ReadRowValue(keyPath, name, type, data);
}

void PutBack(const SavedRow& row)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, row.keyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    if (row.present)
        RegSetValueExA(key, row.name, 0, row.type, reinterpret_cast<const BYTE*>(row.data.data()),
                       static_cast<DWORD>(row.data.size()));
    else
        RegDeleteValueA(key, row.name);
    RegCloseKey(key);
}

// Every row of the set is tried, in order; true when each took effect (a row
// to delete that is not there counts as deleted).
bool RunRows(const FormatSet& set)
{
    bool whole = true;
    for (size_t i = 0; i < set.clipboardWrittenCount; ++i)
        whole &= WriteRow(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, REG_SZ,
                          set.clipboardWritten[i].name, set.clipboardWritten[i].data) == 1;
    for (size_t i = 0; i < set.clipboardDeletedCount; ++i)
        whole &= DeleteRow(kClipboardFormatsKey, set.clipboardDeleted[i]) == 1 ||
                 RowAbsent(kClipboardFormatsKey, set.clipboardDeleted[i]);
    for (size_t i = 0; i < set.reportWrittenCount; ++i)
        whole &= WriteRow(HKEY_LOCAL_MACHINE, kReportFormatsKey, REG_SZ, set.reportWritten[i].name,
                          set.reportWritten[i].data) == 1;
    for (size_t i = 0; i < set.reportDeletedCount; ++i)
        whole &= DeleteRow(kReportFormatsKey, set.reportDeleted[i]) == 1 ||
                 RowAbsent(kReportFormatsKey, set.reportDeleted[i]);
    return whole;
}

}  // namespace

void RegisterFormatSet(const FormatSet& set)
{
    try {
        std::vector<SavedRow> saved;
        for (size_t i = 0; i < set.clipboardWrittenCount; ++i)
            SaveRow(saved, kClipboardFormatsKey, set.clipboardWritten[i].name);
        for (size_t i = 0; i < set.clipboardDeletedCount; ++i)
            SaveRow(saved, kClipboardFormatsKey, set.clipboardDeleted[i]);
        for (size_t i = 0; i < set.reportWrittenCount; ++i)
            SaveRow(saved, kReportFormatsKey, set.reportWritten[i].name);
        for (size_t i = 0; i < set.reportDeletedCount; ++i)
            SaveRow(saved, kReportFormatsKey, set.reportDeleted[i]);

        // Some rows refused (a user who may not write every key, a value
        // locked by someone): the rows go back to what they were.
        if (!RunRows(set))
            for (const SavedRow& row : saved)
                PutBack(row);
    } catch (...) {
        // Out of memory: nothing more is tried, as with any refused row.
    }
}

void RegisterVersion5Formats()
{
    RegisterFormatSet(kVersion5Formats);
}

void RegisterVersion6Formats()
{
    RegisterFormatSet(kVersion6Formats);
}
