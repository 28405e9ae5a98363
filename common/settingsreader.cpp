/*
 * Reads the product's registry settings by index. The kSettings table maps each SettingIndex to a
 * hive, key and value name. ReadSetting looks the index up with FindSetting and reads the value
 * through QueryStoredText into a work buffer one byte larger than the caller's. It decodes the
 * mail password from Base64 and falls back to the caller's default when nothing usable was found.
 */
#include "settingsreader.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base64.h"
#include "handle.h"

const char kProductKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze";

namespace {

const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";
const char kRunTimeOptionsKey[] =
    "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Run-Time Options";

#define USER_SETTING(name) {HKEY_CURRENT_USER, kSettingsKey, name}
#define MACHINE_SETTING(name) {HKEY_LOCAL_MACHINE, kSettingsKey, name}

// One row per SettingIndex, in that order; most rows use the Settings key, the last two other
// keys.
const SettingLocation kSettings[kSettingCount] = {
    USER_SETTING("DatafilePath"),
    USER_SETTING("hWnd"),
    USER_SETTING("LastQuillmarkOpenedInDataFolder"),
    USER_SETTING("QIFFile"),
    USER_SETTING("SMTPPort"),
    USER_SETTING("SMTPServer"),
    USER_SETTING("State"),
    USER_SETTING("TaxNameInHelpDocs"),
    USER_SETTING("User"),
    USER_SETTING("UseSunkenControls"),
    USER_SETTING("OKToLoadID"),
    USER_SETTING("AllowShiftKeyBypass"),
    USER_SETTING("RunDemo"),
    USER_SETTING("FileToOpen"),
    USER_SETTING("EnableDebugLog"),
    MACHINE_SETTING("QCVer"),
    MACHINE_SETTING("InstallerFilename"),
    MACHINE_SETTING("InstallPath"),
    MACHINE_SETTING("AmbrelPath"),
    USER_SETTING("SMTPUsername"),
    USER_SETTING("SMTPPassword"),
    USER_SETTING("SMTPSecurity"),
    USER_SETTING("InstallerHasRun"),
    MACHINE_SETTING("ComputerID"),
    MACHINE_SETTING("EnvelopeLeft"),
    MACHINE_SETTING("EnvelopeTop"),
    {HKEY_LOCAL_MACHINE, kProductKey, "FrontEndAmbrelCommand"},
    {HKEY_LOCAL_MACHINE, kRunTimeOptionsKey, "InstallDir"},
};

#undef USER_SETTING
#undef MACHINE_SETTING

// Copies at most size - 1 characters and always terminates; gives the length
// copied.
size_t CopyBounded(char* out, size_t size, const char* text)
{
    size_t length = std::strlen(text);
    // size must be at least 1; ReadSetting only calls this with size above 0.
    if (length >= size)
        length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
    return length;
}

// The stored text of a setting when it fits in size bytes with its NUL, and
// the byte count the registry reported; false when missing or too large.
// work holds size + 1 bytes: a stored value need not end with a NUL.
bool QueryStoredText(const SettingLocation& where, char* work, DWORD size, std::string& text,
                     DWORD& count)
{
    RegKey key;
    RegOpenKeyA(where.hive, where.keyPath, key.out());
    // count starts at size, so the registry writes no more than size bytes into work and reports
    // the value's length.
    count = size;
    if (RegQueryValueExA(key.get(), where.valueName, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(work), &count) != ERROR_SUCCESS)
        return false;
    if (count > size)
        return false;
    // The extra byte of work ends a value stored without a NUL; text then stops at the value's
    // first NUL.
    work[count] = 0;
    text.assign(work);
    // The text and its NUL must fit: with size 5, "abcd" stored with its NUL passes, "abcde"
    // stored without one does not.
    return text.size() < size;
}

}  // namespace

const SettingLocation* FindSetting(int index)
{
    // Negative indexes become huge unsigned values, so one comparison rejects both ends.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kSettingCount))
        return nullptr;
    return &kSettings[index];
}

void ShowOutOfDateDllMessage()
{
    MessageBoxA(nullptr,
                "Looks like you have an old version of Quillmark32.dll installed.  Please "
                "reinstall the quillmark.",
                "Out of date dll", MB_ICONEXCLAMATION);
}

int WINAPI ReadSetting(int index, char* buffer, int size, const char* defaultText)
{
    const SettingLocation* where = FindSetting(index);
    // An unknown index still empties a usable buffer before giving 0.
    if (where == nullptr) {
        ShowOutOfDateDllMessage();
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
        return 0;
    }
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = 0;

    // One byte more than the caller's buffer, for the NUL QueryStoredText adds.
    std::unique_ptr<char[]> work(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!work)
        return 0;
    work[0] = 0;

    std::string text;
    // A decoded password must not be left behind in freed memory.
    struct WipeOnExit {
        std::string& text;
        ~WipeOnExit()
        {
            // Growing to capacity lets the zeroing reach the bytes past the current length too.
            text.resize(text.capacity());
            SecureZeroMemory(&text[0], text.size());
        }
    } wipe{text};
    DWORD count = 0;
    bool found = false;
    // std::string allocations may throw std::bad_alloc; the catch keeps any exception from leaving
    // ReadSetting.
    try {
        found = QueryStoredText(*where, work.get(), static_cast<DWORD>(size), text, count);
        if (found && index == kSettingSMTPPassword) {
            text = Base64Decode(text);
            // The decoded bytes are cut at their first NUL. Text that does not decode becomes
            // kBase64Invalid and is kept like any other value that fits. From here on, count
            // includes one NUL.
            text.resize(std::strlen(text.c_str()));
            count = static_cast<DWORD>(text.size() + 1);
            found = text.size() < static_cast<size_t>(size);
        }
    } catch (...) {
        // Out of memory: the caller sees an empty buffer.
        buffer[0] = 0;
        return 0;
    }

    if (!found || text.empty()) {
        if (defaultText == nullptr)
            return 0;
        size_t length = CopyBounded(buffer, static_cast<size_t>(size), defaultText);
        // With size 4 and default "hello" the buffer holds "hel" and 4 is returned; an empty
        // default gives 0.
        return length > 0 ? static_cast<int>(length + 1) : 0;
    }
    CopyBounded(buffer, static_cast<size_t>(size), text.c_str());
    // The registry's byte count: 4 for "abc" stored with its NUL, 3 when it is stored without one.
    return static_cast<int>(count);
}
