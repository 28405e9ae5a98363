#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats.h"
#include "importhook.h"

namespace {

typedef std::map<std::string, std::string> Rows;

Rows ReadRows(const char* keyPath)
{
    Rows rows;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return rows;
    for (DWORD i = 0;; ++i) {
        char name[256], data[512];
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &dataSize) != ERROR_SUCCESS)
            break;
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << name;
        rows[name] = data;
    }
    RegCloseKey(key);
    return rows;
}

Rows Expected(const FormatRow* rows, size_t count, const Rows& extra = Rows())
{
    Rows expected = extra;
    for (size_t i = 0; i < count; ++i)
        expected[rows[i].name] = rows[i].data;
    return expected;
}

class FormatsTest : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kClipboardFormatsKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kReportFormatsKey);
    }
};

TEST_F(FormatsTest, EachGenerationLeavesExactlyItsOwnRows)
{
    const Rows foreign = {{"Someone Else (*.abc)", "other.dll,1"}};
    ASSERT_EQ(WriteRow(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, REG_SZ, "Someone Else (*.abc)",
                       "other.dll,1"),
              1);

    RegisterVersion6Formats();
    EXPECT_EQ(ReadRows(kClipboardFormatsKey),
              Expected(kVersion6Formats.clipboardWritten, kVersion6Formats.clipboardWrittenCount,
                       foreign));
    EXPECT_EQ(ReadRows(kReportFormatsKey),
              Expected(kVersion6Formats.reportWritten, kVersion6Formats.reportWrittenCount));
    EXPECT_EQ(ReadRows(kClipboardFormatsKey).size(), 12u);

    RegisterVersion5Formats();
    Rows clipboard5 = ReadRows(kClipboardFormatsKey);
    EXPECT_EQ(clipboard5, Expected(kVersion5Formats.clipboardWritten,
                                   kVersion5Formats.clipboardWrittenCount, foreign));
    EXPECT_EQ(clipboard5["HTML (*.html)"], "soa800.dll,30,html,HTML,HTML(*.html),1");
    EXPECT_EQ(ReadRows(kReportFormatsKey),
              Expected(kVersion5Formats.reportWritten, kVersion5Formats.reportWrittenCount));

    RegisterVersion6Formats();
    EXPECT_EQ(ReadRows(kClipboardFormatsKey)["Rich Text Format (*.rtf)"],
              "soa.dll,9,rtf,Rich Text Format,RichTextFormat(*.rtf),0");
    EXPECT_EQ(ReadRows(kClipboardFormatsKey).count("MS-DOS Text (*.txt)"), 0u);
}

std::vector<std::string> g_operations;
decltype(&RegSetValueExA) g_realSet = nullptr;
decltype(&RegDeleteValueA) g_realDelete = nullptr;

LONG WINAPI RecordingSet(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                         DWORD size)
{
    g_operations.push_back(std::string("write ") + name);
    return g_realSet(key, name, reserved, type, data, size);
}

LONG WINAPI RecordingDelete(HKEY key, LPCSTR name)
{
    g_operations.push_back(std::string("delete ") + name);
    return g_realDelete(key, name);
}

TEST_F(FormatsTest, RowsRunInTheirOrderAndAllAreAttempted)
{
    g_operations.clear();
    {
        ImportHook set("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(RecordingSet));
        ImportHook del("advapi32.dll", "RegDeleteValueA", reinterpret_cast<void*>(RecordingDelete));
        ASSERT_TRUE(set.Installed() && del.Installed());
        g_realSet = set.Original<decltype(&RegSetValueExA)>();
        g_realDelete = del.Original<decltype(&RegDeleteValueA)>();
        RegisterVersion5Formats();
    }
    std::vector<std::string> expected;
    const FormatSet& s = kVersion5Formats;
    for (size_t i = 0; i < s.clipboardWrittenCount; ++i)
        expected.push_back(std::string("write ") + s.clipboardWritten[i].name);
    for (size_t i = 0; i < s.clipboardDeletedCount; ++i)
        expected.push_back(std::string("delete ") + s.clipboardDeleted[i]);
    for (size_t i = 0; i < s.reportWrittenCount; ++i)
        expected.push_back(std::string("write ") + s.reportWritten[i].name);
    for (size_t i = 0; i < s.reportDeletedCount; ++i)
        expected.push_back(std::string("delete ") + s.reportDeleted[i]);
    EXPECT_EQ(g_operations, expected);
}

LONG WINAPI DeniedCreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                            PHKEY, LPDWORD)
{
    return ERROR_ACCESS_DENIED;
}

TEST_F(FormatsTest, WithoutAccessNothingChangesAndNothingFails)
{
    EXPECT_EQ(DeleteRow(kClipboardFormatsKey, "HTML (*.html)"), 0);  // no key, no value
    {
        ImportHook create("advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(DeniedCreateKey));
        ASSERT_TRUE(create.Installed());
        EXPECT_EQ(WriteRow(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, REG_SZ, "x", "y"), 0);
        RegisterVersion6Formats();
    }
    EXPECT_TRUE(ReadRows(kClipboardFormatsKey).empty());
    EXPECT_TRUE(ReadRows(kReportFormatsKey).empty());
}

}  // namespace
