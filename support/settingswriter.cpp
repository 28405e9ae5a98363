#include "support/settingswriter.h"

#include <string>

#include "common/base64.h"

namespace {

// Writes a text as REG_SZ with its NUL; failures are not reported.
void StoreText(const SettingLocation& where, const std::string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyA(where.hive, where.keyPath, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, where.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}

}  // namespace

unsigned char WINAPI WriteSetting(int index, const char* value, int overwrite)
{
    const SettingLocation* where = FindSetting(index);
    if (where == nullptr) {
        ShowOutOfDateDllMessage();
        return 0;
    }
    try {
        if (overwrite == 0) {
            char existing[kMaxSettingLength + 1];
            bool stored = ReadSetting(index, existing, sizeof existing, "") != 0 && existing[0] != 0;
            SecureZeroMemory(existing, sizeof existing);
            if (stored)
                return 1;
        }
        std::string text(value != nullptr ? value : "");
        if (text.size() > kMaxSettingLength)
            text.resize(kMaxSettingLength);
        if (index == kSettingSMTPPassword) {
            // The plain password must not be left behind in freed memory.
            std::string encoded = Base64Encode(text);
            text.resize(text.capacity());
            SecureZeroMemory(&text[0], text.size());
            text.swap(encoded);
            // Storing a shortened password would only fail later at the mail
            // server; keep what is there instead.
            if (text.size() > kMaxSettingLength)
                return 1;
        }
        StoreText(*where, text);
    } catch (...) {
        // Out of memory: nothing was written.
    }
    return 1;
}

int WINAPI RemoveSetting(int index)
{
    const SettingLocation* where = FindSetting(index);
    if (where == nullptr) {
        ShowOutOfDateDllMessage();
        return 0;
    }
    HKEY key = nullptr;
    if (RegOpenKeyA(where->hive, where->keyPath, &key) != ERROR_SUCCESS)
        return 0;
    LONG rc = RegDeleteValueA(key, where->valueName);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}
