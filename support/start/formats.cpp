#include "formats.h"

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

void RegisterFormatSet(const FormatSet& set)
{
    for (size_t i = 0; i < set.clipboardWrittenCount; ++i)
        WriteRow(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, REG_SZ, set.clipboardWritten[i].name,
                 set.clipboardWritten[i].data);
    for (size_t i = 0; i < set.clipboardDeletedCount; ++i)
        DeleteRow(kClipboardFormatsKey, set.clipboardDeleted[i]);
    for (size_t i = 0; i < set.reportWrittenCount; ++i)
        WriteRow(HKEY_LOCAL_MACHINE, kReportFormatsKey, REG_SZ, set.reportWritten[i].name,
                 set.reportWritten[i].data);
    for (size_t i = 0; i < set.reportDeletedCount; ++i)
        DeleteRow(kReportFormatsKey, set.reportDeleted[i]);
}

void RegisterVersion5Formats()
{
    RegisterFormatSet(kVersion5Formats);
}

void RegisterVersion6Formats()
{
    RegisterFormatSet(kVersion6Formats);
}
