/*
 * Tests ReadRegistryCommandLine, ExpandPlaceholders and ApplyWindowsProfile against a scratch
 * registry key and changed environment variables. The fixture deletes that key under both
 * HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER before and after each test, so values from one run
 * cannot reach the next. Each registry read starts with line and title set to "before", so the
 * checks also show which outputs a failed read leaves alone.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "core/cmdline.h"
#include "core/registry.h"
#include "testregistry.h"

namespace {

const char kKey[] = "SOFTWARE\\QuillCmdLineTest";

class RegistryCommandLine : public ::testing::Test {
protected:
    // Calling TearDown here also clears keys left behind by an earlier run that ended before its
    // own TearDown ran.
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        DeleteRegKey(HKEY_LOCAL_MACHINE, kKey);
        DeleteRegKey(HKEY_CURRENT_USER, kKey);
    }
    static void Put(HKEY root, const std::string& key, const char* name, const std::string& text)
    {
        // ASSERT_EQ in this helper returns only from Put. The failure is still recorded, but the
        // test body carries on.
        ASSERT_EQ(WriteRegString(root, key.c_str(), name, text.c_str(), 1), ERROR_SUCCESS);
    }
};

TEST_F(RegistryCommandLine, KeyFormsAndWhereTheTitleComesFrom)
{
    const std::string key = kKey;
    Put(HKEY_LOCAL_MACHINE, key, "CmdLine", "/runtime \"C:\\M.accdb\"");
    Put(HKEY_LOCAL_MACHINE, key, "Other", "machine other");
    Put(HKEY_LOCAL_MACHINE, key, "", "machine default");
    Put(HKEY_LOCAL_MACHINE, key + "\\Run-Time Options", "TitleBar", "Machine Title");
    Put(HKEY_CURRENT_USER, key, "CmdLine", "user line");
    Put(HKEY_CURRENT_USER, key + "\\Run-Time Options", "TitleBar", "User Title");

    // The cases show these rules. Quotes around the key or the value name are accepted. An "HKLM\"
    // or "HKCU\" prefix picks the root, but only in upper case: "hkcu" fails. An empty value name
    // reads the default value. The title always comes from the machine's "Run-Time Options", even
    // when the line comes from HKCU. Every failure leaves both outputs at "before".
    struct Case {
        std::string key, value;
        long result;
        const char *line, *title;
    } cases[] = {
        {key, "CmdLine", 0, "/runtime \"C:\\M.accdb\"", "Machine Title"},
        {"\"" + key + "\"", "\"Other\"", 0, "machine other", "Machine Title"},
        {"HKLM\\" + key, "", 0, "machine default", "Machine Title"},
        {"HKCU\\" + key, "CmdLine", 0, "user line", "Machine Title"},
        {"hkcu\\" + key, "CmdLine", ERROR_FILE_NOT_FOUND, "before", "before"},
        {key, "Missing", ERROR_FILE_NOT_FOUND, "before", "before"},
        {std::string(5000, 'K'), "CmdLine", -1, "before", "before"},
    };
    for (const Case& c : cases) {
        std::string line = "before", title = "before";
        long result = ReadRegistryCommandLine(c.key, c.value, line, title);
        // A negative expected result only requires a failure. The exact error code for the
        // 5000-character key is not fixed by this test.
        if (c.result >= 0)
            EXPECT_EQ(result, c.result) << c.key.substr(0, 40) << " " << c.value;
        else
            EXPECT_NE(result, 0) << "over-long key";
        EXPECT_EQ(line, c.line) << c.key.substr(0, 40) << " " << c.value;
        EXPECT_EQ(title, c.title) << c.key.substr(0, 40) << " " << c.value;
    }
}

TEST_F(RegistryCommandLine, OverLongOrNonTextValueIsNotUsed)
{
    // A text longer than the reader accepts gives ERROR_MORE_DATA, and a number value gives
    // ERROR_INVALID_DATA. Neither failure writes line or title.
    Put(HKEY_LOCAL_MACHINE, kKey, "CmdLine", std::string(5000, 'c'));
    ASSERT_TRUE(WriteRegNumber(HKEY_LOCAL_MACHINE, kKey, "Number", 7));

    std::string line = "before", title = "before";
    EXPECT_EQ(ReadRegistryCommandLine(kKey, "CmdLine", line, title), ERROR_MORE_DATA);
    EXPECT_EQ(ReadRegistryCommandLine(kKey, "Number", line, title), ERROR_INVALID_DATA);
    EXPECT_EQ(line, "before");
    EXPECT_EQ(title, "before");
}

TEST(Placeholders, EnvironmentAndLocalAppData)
{
    char local[MAX_PATH] = "";
    // %LOCALAPPDATA% is expected to expand to this shell folder path, not to an environment
    // variable, because only APPDATA and USERNAME are changed.
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local), S_OK);
    char savedAppData[MAX_PATH] = "", savedUser[MAX_PATH] = "";
    GetEnvironmentVariableA("APPDATA", savedAppData, sizeof savedAppData);
    GetEnvironmentVariableA("USERNAME", savedUser, sizeof savedUser);
    SetEnvironmentVariableA("APPDATA", "R:\\Roaming");
    SetEnvironmentVariableA("USERNAME", "ann");
    EXPECT_EQ(ExpandPlaceholders("%APPDATA%\\%USERNAME%\\%LOCALAPPDATA%\\%APPDATA%"),
              std::string("R:\\Roaming\\ann\\") + local + "\\R:\\Roaming");

    // Unset variables give the empty text.
    SetEnvironmentVariableA("APPDATA", nullptr);
    SetEnvironmentVariableA("USERNAME", nullptr);
    EXPECT_EQ(ExpandPlaceholders("\"%APPDATA%\\%USERNAME%.accdb\""), "\"\\.accdb\"");
    SetEnvironmentVariableA("APPDATA", savedAppData);
    SetEnvironmentVariableA("USERNAME", savedUser);

    // Example: the database path's folder is replaced by the local application data folder, the
    // file name is lower-cased to "my.accdb", and a trailing blank is added.
    EXPECT_EQ(ApplyWindowsProfile("/runtime \"C:\\Apps\\My.accdb\"", ""),
              std::string("/runtime \"") + local + "\\my.accdb\" ");
}

}  // namespace
