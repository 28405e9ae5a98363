/*
 * Tests ReadSetting, WriteSetting and RemoveSetting against the real registry. SetUp removes the
 * product keys from both hives so every setting starts absent, and hooks MessageBoxA with
 * RecordMessageBox, which collects boxes in g_boxes instead of showing them; TearDown unhooks
 * first and then clears the keys again. Settings are addressed by index, and an index outside the
 * table makes each call show one out-of-date box, which ExpectOneOutOfDateBox checks and clears.
 * Registry helpers read and write raw values to check the stored form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settingsreader.h"
#include "importhook.h"
#include "testregistry.h"
#include "support/settingswriter.h"

namespace {

const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";
const char kRunTimeOptionsKey[] =
    "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Run-Time Options";
const char kOutOfDateText[] =
    "Looks like you have an old version of Quillmark32.dll installed.  Please reinstall the "
    "quillmark.";

struct SeenBox {
    std::string text, caption;
    UINT style;
};
std::vector<SeenBox> g_boxes;

int WINAPI RecordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    // An owned box records style ~0u and so fails the style check: the out-of-date box must have
    // no owner. Null texts are kept as empty strings.
    g_boxes.push_back({text ? text : "", caption ? caption : "", owner == nullptr ? style : ~0u});
    return IDOK;
}

void RemoveProductKeys()
{
    DeleteRegKey(HKEY_CURRENT_USER, kProductKey);
    DeleteRegKey(HKEY_LOCAL_MACHINE, kProductKey);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveProductKeys();
        g_boxes.clear();
        hook_.reset(new ImportHook("user32.dll", "MessageBoxA",
                                   reinterpret_cast<void*>(RecordMessageBox)));
        ASSERT_TRUE(hook_->Installed());
    }
    void TearDown() override
    {
        hook_.reset();
        RemoveProductKeys();
    }
    std::unique_ptr<ImportHook> hook_;
};

void ExpectOneOutOfDateBox(const char* what)
{
    ASSERT_EQ(g_boxes.size(), 1u) << what;
    EXPECT_EQ(g_boxes[0].text, kOutOfDateText) << what;
    EXPECT_EQ(g_boxes[0].caption, "Out of date dll") << what;
    EXPECT_EQ(g_boxes[0].style, static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK)) << what;
    g_boxes.clear();
}

TEST_F(SettingsTest, ReaderEdgeCases)
{
    WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "State", "12345");
    WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "User", "");

    const int kGuard = 8;
    // A read returns the characters copied including the NUL, or 0. A stored value is used only
    // when it fits with its NUL: 12345 needs size 6, so at size 5 the default d comes back with 2.
    // An absent or empty value falls back to the default cut to fit, so abcdefgh at size 4 gives
    // abc and 4. Size 0 or below touches nothing.
    struct Case {
        const char* what;
        int index;
        int size;
        const char* defaultText;
        const char* buffer;  // expected contents; "keep" when untouched
        int result;
        bool outOfDate;
    } cases[] = {
        {"absent, default", kSettingSMTPServer, 10, "abc", "abc", 4, false},
        {"absent, null default", kSettingSMTPServer, 10, nullptr, "", 0, false},
        {"absent, empty default", kSettingSMTPServer, 10, "", "", 0, false},
        {"stored empty", kSettingUser, 10, "abc", "abc", 4, false},
        {"5 characters, size 5", kSettingState, 5, "d", "d", 2, false},
        {"5 characters, size 5, null default", kSettingState, 5, nullptr, "", 0, false},
        {"5 characters, size 6", kSettingState, 6, "d", "12345", 6, false},
        {"default cut to fit", kSettingSMTPServer, 4, "abcdefgh", "abc", 4, false},
        {"size 0", kSettingState, 0, "abc", "keep", 0, false},
        {"negative size", kSettingState, -5, "abc", "keep", 0, false},
        {"index 28", 28, 10, "abc", "", 0, true},
        {"index -1", -1, 10, "abc", "", 0, true},
    };
    for (const Case& c : cases) {
        // Each buffer gets 8 Z guard bytes past the declared size, the last made NUL so it reads
        // as a string; the 7 before it must stay Z.
        std::vector<char> buffer((c.size > 0 ? c.size : 0) + kGuard, 'Z');
        buffer.back() = 0;
        const std::string before(buffer.begin(), buffer.end());
        EXPECT_EQ(ReadSetting(c.index, buffer.data(), c.size, c.defaultText), c.result) << c.what;
        // keep means the whole buffer, guard included, must be unchanged.
        if (std::string(c.buffer) == "keep") {
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), before) << c.what;
        } else {
            EXPECT_STREQ(buffer.data(), c.buffer) << c.what;
            EXPECT_EQ(std::string(buffer.end() - kGuard, buffer.end() - 1),
                      std::string(kGuard - 1, 'Z'))
                << c.what << ": written past the buffer";
        }
        if (c.outOfDate)
            ExpectOneOutOfDateBox(c.what);
        else
            EXPECT_TRUE(g_boxes.empty()) << c.what;
    }
}

TEST_F(SettingsTest, WriterAndRemoverEdgeCases)
{
    char buffer[64];
    EXPECT_EQ(WriteSetting(kSettingRunDemo, "N", 1), 1);
    // Overwrite 0 keeps the stored N and still returns 1.
    EXPECT_EQ(WriteSetting(kSettingRunDemo, "Y", 0), 1);
    EXPECT_EQ(ReadSetting(kSettingRunDemo, buffer, sizeof buffer, nullptr), 2);
    EXPECT_STREQ(buffer, "N");
    EXPECT_EQ(WriteSetting(kSettingRunDemo, "Y", 1), 1);
    ReadSetting(kSettingRunDemo, buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "Y");

    // An empty stored value does not count as existing for overwrite 0.
    WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "FileToOpen", "");
    EXPECT_EQ(WriteSetting(kSettingFileToOpen, "C:\\b.qm", 0), 1);
    ReadSetting(kSettingFileToOpen, buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "C:\\b.qm");

    // A null value is stored as an empty string.
    EXPECT_EQ(WriteSetting(kSettingQIFFile, nullptr, 1), 1);
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kSettingsKey, "QIFFile"), TextValue(""));

    std::string longValue(3000, 'v');
    // Values are cut to 2047 characters.
    EXPECT_EQ(WriteSetting(kSettingUser, longValue.c_str(), 1), 1);
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kSettingsKey, "User"),
              TextValue(std::string(2047, 'v')));

    EXPECT_FALSE(ReadRegValue(HKEY_LOCAL_MACHINE, kRunTimeOptionsKey, "InstallDir").Exists());
    EXPECT_EQ(WriteSetting(kSettingInstallDir, "C:\\Program Files\\Q", 1), 1);
    EXPECT_EQ(ReadRegValue(HKEY_LOCAL_MACHINE, kRunTimeOptionsKey, "InstallDir"),
              TextValue("C:\\Program Files\\Q"));

    EXPECT_TRUE(g_boxes.empty());
    // Out-of-range indexes return 0 and show exactly one box per call.
    for (int index : {28, -1}) {
        EXPECT_EQ(WriteSetting(index, "x", 1), 0) << index;
        ExpectOneOutOfDateBox("WriteSetting");
        EXPECT_EQ(RemoveSetting(index), 0) << index;
        ExpectOneOutOfDateBox("RemoveSetting");
    }

    EXPECT_EQ(RemoveSetting(kSettingRunDemo), 1);
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kSettingsKey, "RunDemo").Exists());
    // Removing an absent value returns 0, as does removing from a missing key.
    EXPECT_EQ(RemoveSetting(kSettingRunDemo), 0);
    EXPECT_EQ(RemoveSetting(kSettingAmbrelPath), 0);  // key missing too
}

TEST_F(SettingsTest, EveryIndexLandsInItsHiveKeyAndValue)
{
    const char* const names[kSettingCount] = {
        "DatafilePath", "hWnd", "LastQuillmarkOpenedInDataFolder", "QIFFile", "SMTPPort",
        "SMTPServer", "State", "TaxNameInHelpDocs", "User", "UseSunkenControls", "OKToLoadID",
        "AllowShiftKeyBypass", "RunDemo", "FileToOpen", "EnableDebugLog", "QCVer",
        "InstallerFilename", "InstallPath", "AmbrelPath", "SMTPUsername", "SMTPPassword",
        "SMTPSecurity", "InstallerHasRun", "ComputerID", "EnvelopeLeft", "EnvelopeTop",
        "FrontEndAmbrelCommand", "InstallDir"};
    for (int index = 0; index < kSettingCount; ++index) {
        // Indexes 15 to 18 and from 23 up live in HKEY_LOCAL_MACHINE, the rest in
        // HKEY_CURRENT_USER; for example 17, InstallPath, lands in the machine hive's Settings
        // key. Index 26 uses the product key and 27 the Run-Time Options key.
        bool machine = (index >= 15 && index <= 18) || index >= 23;
        std::string key = index == 26   ? kProductKey
                          : index == 27 ? kRunTimeOptionsKey
                                        : kSettingsKey;
        std::string value = "v" + std::to_string(index);
        ASSERT_EQ(WriteSetting(index, value.c_str(), 1), 1);
        RegValue stored =
            ReadRegValue(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key, names[index]);
        ASSERT_TRUE(stored.Exists()) << index;
        // The password is stored encoded, so only its read-back is compared.
        if (index != kSettingSMTPPassword) {
            EXPECT_EQ(stored, TextValue(value)) << index;
        }
        char buffer[16];
        // The result counts the NUL: v0 returns 3 and v27 returns 4.
        EXPECT_EQ(ReadSetting(index, buffer, sizeof buffer, nullptr),
                  static_cast<int>(value.size() + 1));
        EXPECT_EQ(buffer, value);
        EXPECT_EQ(RemoveSetting(index), 1) << index;
    }
}

TEST_F(SettingsTest, PasswordIsStoredAsStandardBase64)
{
    // Standard base64 with = padding: the two bytes ab become YWI=, and high bytes encode like any
    // others.
    const struct {
        std::string plain;
        std::string stored;
    } cases[] = {
        {"secret", "c2VjcmV0"},
        {"p\xE9ss\xFF", "cOlzc/8="},
        {"ab", "YWI="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteSetting(kSettingSMTPPassword, c.plain.c_str(), 1), 1);
        EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kSettingsKey, "SMTPPassword"),
                  TextValue(c.stored));
        char buffer[32];
        EXPECT_EQ(ReadSetting(kSettingSMTPPassword, buffer, sizeof buffer, nullptr),
                  static_cast<int>(c.plain.size() + 1));
        EXPECT_EQ(buffer, c.plain);
    }

    // Empty stays empty and so reads as absent.
    EXPECT_EQ(WriteSetting(kSettingSMTPPassword, "", 1), 1);
    char buffer[2048];
    // An empty password is stored empty and reads as absent, so the default none comes back with
    // 5.
    EXPECT_EQ(ReadSetting(kSettingSMTPPassword, buffer, sizeof buffer, "none"), 5);
    EXPECT_STREQ(buffer, "none");
}

TEST_F(SettingsTest, PasswordLimitsAndDamagedStoredForms)
{
    // Base64 turns 1533 characters into 4 × 511 = 2044, within the 2047 a value may hold; 1534
    // would need 2048.
    std::string longest(1533, 'p');
    EXPECT_EQ(WriteSetting(kSettingSMTPPassword, longest.c_str(), 1), 1);
    static char buffer[2048];
    EXPECT_EQ(ReadSetting(kSettingSMTPPassword, buffer, sizeof buffer, nullptr), 1534);
    EXPECT_EQ(std::string(buffer), longest);

    // One more character would not fit encoded: refused, the old one kept.
    std::string tooLong(1534, 'q');
    // The write still returns 1, but the stored password is unchanged.
    EXPECT_EQ(WriteSetting(kSettingSMTPPassword, tooLong.c_str(), 1), 1);
    ReadSetting(kSettingSMTPPassword, buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer), longest);

    // c2VjcmV has 7 characters, not a multiple of 4, and c2Vj*mV0 has a character outside the
    // alphabet; both read as the 17-character marker, result 18, when it fits. A valid form is
    // decoded only when its stored length plus NUL fits: 8 + 1 = 9 gives secret, while size 8
    // gives the default.
    struct Case {
        const char* stored;
        int size;
        const char* buffer;
        int result;
    } cases[] = {
        {"c2VjcmV", 64, "#### Invalid ####", 18},
        {"c2VjcmV", 17, "dflt", 5},      // the marker itself does not fit
        {"c2Vj*mV0", 64, "#### Invalid ####", 18},
        {"c2VjcmV0", 9, "secret", 7},
        {"c2VjcmV0", 8, "dflt", 5},      // the stored form must fit
        {"AGFi", 64, "dflt", 5},         // decodes to a NUL first
    };
    for (const Case& c : cases) {
        WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "SMTPPassword", c.stored);
        // The 4 bytes after the declared size must stay Z.
        std::vector<char> out(c.size + 4, 'Z');
        EXPECT_EQ(ReadSetting(kSettingSMTPPassword, out.data(), c.size, "dflt"), c.result)
            << c.stored;
        EXPECT_STREQ(out.data(), c.buffer) << c.stored;
        EXPECT_EQ(std::string(out.end() - 4, out.end()), "ZZZZ") << c.stored;
    }

    // A damaged form reads as a value, so overwrite 0 keeps it.
    WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "SMTPPassword", "abc");
    // WriteSetting returns 1 even though it keeps the old form.
    EXPECT_EQ(WriteSetting(kSettingSMTPPassword, "new", 0), 1);
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kSettingsKey, "SMTPPassword"), TextValue("abc"));
}

}  // namespace
