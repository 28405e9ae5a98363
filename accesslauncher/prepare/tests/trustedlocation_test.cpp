/*
 * Checks SetTrustedFolderLocation against the current user's 14.0 and 15.0 Trusted Locations keys,
 * which the fixture deletes before and after each test so that every test starts with neither key
 * present. The cases cover matching existing entries regardless of letter case and trailing
 * backslash, skipping an entry whose Path is a number, and creating GUID-named entries whose path
 * ends in a backslash. They also cover the fixed fallback name when no GUID text comes out, and an
 * empty folder, which writes nothing. Logged lines are captured through LoggedLines around the
 * calls.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "launchlog_fixture.h"
#include "importhook.h"
#include "prepare/trustedlocation.h"
#include "testregistry.h"

namespace {

const std::string k2010Key = "Software\\Microsoft\\Office\\14.0\\Access\\Security\\Trusted Locations";
const std::string k2013Key = "Software\\Microsoft\\Office\\15.0\\Access\\Security\\Trusted Locations";

class TrustedLocationTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        DeleteRegKey(HKEY_CURRENT_USER, k2010Key);
        DeleteRegKey(HKEY_CURRENT_USER, k2013Key);
    }
};

TEST_F(TrustedLocationTest, ExistingEntryIsMatchedWhateverItsCaseAndBackslash)
{
    // One entry Access made, one whose "Path" cannot be read as text.
    WriteRegText(HKEY_CURRENT_USER, k2010Key + "\\Location2", "Path", "C:\\DATA\\");
    // This path has no trailing backslash. "d:\\OTHER\\" still matches it, because both sides end
    // in a backslash before the case-insensitive comparison.
    WriteRegText(HKEY_CURRENT_USER, k2010Key + "\\Location3", "Path", "D:\\Other");
    // The test expects this entry to be passed over, neither matched nor removed, so it still
    // counts among the three subkeys.
    WriteRegNumber(HKEY_CURRENT_USER, k2010Key + "\\Broken", "Path", 7);

    // Each call returns 1 and finds an existing entry. As a result no subkey is added, and the
    // stored Path keeps its original spelling.
    for (const char* folder : {"C:\\Data", "c:\\data\\", "d:\\OTHER\\"})
        EXPECT_EQ(SetTrustedFolderLocation(2010, folder, 0), 1);
    EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, k2010Key).size(), 3u);
    // With allowSubfolders 0 nothing is written, so the value is still absent.
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, k2010Key + "\\Location2", "AllowSubfolders"), -1);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, k2010Key + "\\Location2", "Path"), "C:\\DATA\\");
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, k2010Key + "\\Location3", "Path"), "D:\\Other");

    // Subfolders: given to the matched entry, and never taken away again.
    SetTrustedFolderLocation(2010, "C:\\Data\\", 1);
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, k2010Key + "\\Location2", "AllowSubfolders"), 1);
    // A flag of 0 only skips the write, so the 1 written just before stays.
    SetTrustedFolderLocation(2010, "C:\\Data", 0);
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, k2010Key + "\\Location2", "AllowSubfolders"), 1);
    EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, k2010Key).size(), 3u);
    // Year 2010 touches only the 14.0 key.
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, k2013Key));
}

TEST_F(TrustedLocationTest, NewEntryUnderAMissingKey)
{
    Lines logged = LoggedLines([] {
        SetTrustedFolderLocation(2013, "E:\\Books", 0);
        SetTrustedFolderLocation(2013, "E:\\Books\\", 0);
    });
    // The log line is written before the lookup, so the second call, which finds the first call's
    // entry, logs the same line again.
    EXPECT_EQ(logged, Lines(2, "SetTrustedFolderLocation: " + k2013Key));

    std::vector<std::string> names = RegSubkeys(HKEY_CURRENT_USER, k2013Key);
    ASSERT_EQ(names.size(), 1u);
    // This is the StringFromGUID2 form: braces, uppercase hex and groups of 8-4-4-4-12 digits.
    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    EXPECT_TRUE(std::regex_match(names[0], guid)) << names[0];
    std::string entry = k2013Key + "\\" + names[0];
    // The stored path gains a trailing backslash. That is why the second call, given
    // "E:\\Books\\", matched the entry and left a single subkey.
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, entry, "Path"), "E:\\Books\\");
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, entry, "AllowSubfolders"), -1);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, k2010Key));

    // Another folder gets an entry of its own, with subfolders when asked.
    SetTrustedFolderLocation(2013, "E:\\Books\\Old", 1);
    names = RegSubkeys(HKEY_CURRENT_USER, k2013Key);
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        // Whole paths are compared, so "E:\\Books\\Old\\" does not match the existing
        // "E:\\Books\\" entry and gets a subkey of its own.
        bool old = RegText(HKEY_CURRENT_USER, k2013Key + "\\" + name, "Path") == "E:\\Books\\Old\\";
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, k2013Key + "\\" + name, "AllowSubfolders"),
                  old ? 1 : -1)
            << name;
    }
}

// Replaces StringFromGUID2 by leaving an empty string and reporting 0 characters, so NewEntryName
// finds no text and falls back to its fixed name.
int WINAPI NoGuidText(REFGUID, LPOLESTR text, int)
{
    text[0] = 0;
    return 0;
}

TEST_F(TrustedLocationTest, EntryWithoutGuidTextGetsAFixedName)
{
    // The test stops here if the hook could not be installed, because the fixed name would never
    // appear.
    ImportHook guidText("ole32.dll", "StringFromGUID2", reinterpret_cast<void*>(NoGuidText));
    ASSERT_TRUE(guidText.Installed());
    SetTrustedFolderLocation(2010, "C:\\Data", 1);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, k2010Key + "\\TrustedFolder999", "Path"), "C:\\Data\\");
    EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, k2010Key + "\\TrustedFolder999", "AllowSubfolders"), 1);
}

TEST_F(TrustedLocationTest, EmptyFolderRegistersNothing)
{
    // The empty folder returns 1 after the log line but before any registry access, so the key is
    // never created.
    EXPECT_EQ(SetTrustedFolderLocation(2010, "", 1), 1);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, k2010Key));
}

}  // namespace
