/*
 * Checks the registry helpers against a scratch key under HKEY_CURRENT_USER, which SetUp recreates
 * empty and TearDown deletes. Reads return the registry error code and leave their output
 * untouched on any failure. ReadRegString accepts both string types without expanding them and
 * rejects other types with ERROR_INVALID_DATA. Writes create missing keys: WriteRegString only
 * when its last argument is non-zero, WriteRegDword always. The class-registration test runs a
 * child process for each reported Windows version. With major version 4 the writes land under
 * HKEY_CLASSES_ROOT, otherwise under the per-user SOFTWARE\Classes key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/registry.h"
#include "process.h"
#include "testregistry.h"

namespace {

const char kTestRoot[] = "Software\\QuillmarkTests\\Registry";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removing the tree first clears keys left behind by an interrupted earlier run; its
        // result is ignored because the key is usually absent.
        DeleteRegTree(HKEY_CURRENT_USER, kTestRoot);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestRoot, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(key_);
        DeleteRegTree(HKEY_CURRENT_USER, kTestRoot);
    }
    // The bytes are stored exactly as given, so size decides whether a terminating NUL is stored;
    // "Empty", for example, stores zero bytes.
    void SetRaw(const char* name, DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    static std::string Path(const char* child) { return std::string(kTestRoot) + "\\" + child; }
    HKEY key_ = nullptr;
};

TEST_F(RegistryTest, ReadRegStringResults)
{
    DWORD number = 7;
    SetRaw("Number", REG_DWORD, &number, 4);
    std::string big(4999, 'x');
    // 4999 characters plus the NUL make 5000 bytes. That is too large for ReadRegString, which
    // answers ERROR_MORE_DATA and leaves its output alone.
    SetRaw("Big", REG_SZ, big.c_str(), 5000);
    SetRaw("", REG_SZ, "default", 8);
    // The stored text keeps "%TEMP%" literally, and the expected read result shows it is not
    // expanded.
    SetRaw("Expand", REG_EXPAND_SZ, "%TEMP%\\x", 9);
    SetRaw("Empty", REG_SZ, "", 0);
    SetRaw("Binary", REG_BINARY, "ab", 2);

    struct Case {
        const char* subkey;
        const char* value;
        LONG rc;
        const char* text;  // expected output; "unchanged" when the read fails
    } cases[] = {
        {kTestRoot, "Number", ERROR_INVALID_DATA, "unchanged"},
        {kTestRoot, "Big", ERROR_MORE_DATA, "unchanged"},
        {kTestRoot, "", ERROR_SUCCESS, "default"},
        {kTestRoot, "Expand", ERROR_SUCCESS, "%TEMP%\\x"},
        {kTestRoot, "Empty", ERROR_SUCCESS, ""},
        {kTestRoot, "Binary", ERROR_INVALID_DATA, "unchanged"},
        {kTestRoot, "Missing", ERROR_FILE_NOT_FOUND, "unchanged"},
        {"Software\\QuillmarkTests\\NoSuchKey", "x", ERROR_FILE_NOT_FOUND, "unchanged"},
    };
    for (const Case& c : cases) {
        // The output is preset so that a failed read which still wrote to it would be caught.
        std::string out = "unchanged";
        EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, c.subkey, c.value, out), c.rc) << c.value;
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST_F(RegistryTest, ReadRegDwordResults)
{
    DWORD number = 0x12345678;
    SetRaw("Number", REG_DWORD, &number, 4);
    SetRaw("Text", REG_SZ, "1", 2);
    DWORD out = 0;
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, kTestRoot, "Number", out), ERROR_SUCCESS);
    EXPECT_EQ(out, 0x12345678u);
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, kTestRoot, "Text", out), ERROR_INVALID_DATA);
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, kTestRoot, "Missing", out), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WriteRegStringCreatesOnlyWhenAsked)
{
    std::string deep = Path("A\\B\\C");
    // Without the create flag the missing chain is not made at all, not even its first level "A".
    EXPECT_EQ(WriteRegString(HKEY_CURRENT_USER, deep.c_str(), "V", "text", 0), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, Path("A")));

    EXPECT_EQ(WriteRegString(HKEY_CURRENT_USER, deep.c_str(), "V", "text", 1), ERROR_SUCCESS);
    char data[16] = "";
    DWORD size = sizeof data, type = 0;
    EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, deep.c_str(), "V", RRF_RT_ANY, &type, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The reported size counts the four letters plus the terminating NUL, 5 bytes in all.
    EXPECT_EQ(size, 5u);  // the terminating NUL is stored
    EXPECT_STREQ(data, "text");

    // An existing key is written without the create flag.
    EXPECT_EQ(WriteRegString(HKEY_CURRENT_USER, deep.c_str(), "V", "again", 0), ERROR_SUCCESS);
    std::string out;
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, deep.c_str(), "V", out), ERROR_SUCCESS);
    EXPECT_EQ(out, "again");
}

TEST_F(RegistryTest, WriteRegDwordAlwaysCreates)
{
    std::string deep = Path("D\\E");
    EXPECT_EQ(WriteRegDword(HKEY_CURRENT_USER, deep.c_str(), "N", 42), ERROR_SUCCESS);
    DWORD out = 0;
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, deep.c_str(), "N", out), ERROR_SUCCESS);
    EXPECT_EQ(out, 42u);
}

TEST_F(RegistryTest, DeleteRegTreeRemovesNestedKeys)
{
    // The deepest child is six levels down, so a delete that removed only one or two levels would
    // leave "T" in place.
    for (const char* child : {"T\\1\\2\\3\\4\\5", "T\\1\\b", "T\\c\\d", "T\\e"})
        ASSERT_EQ(WriteRegString(HKEY_CURRENT_USER, Path(child).c_str(), "v", "x", 1), 0);
    EXPECT_EQ(DeleteRegTree(key_, "T"), ERROR_SUCCESS);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, Path("T")));
    // Deleting a key that is already gone reports ERROR_FILE_NOT_FOUND rather than success.
    EXPECT_EQ(DeleteRegTree(key_, "T"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumRegSubkeysListsInIndexOrder)
{
    // The "stale" entry checks that the list is cleared before filling. An existing key with no
    // subkeys returns true with an empty list.
    std::vector<std::string> names = {"stale"};
    EXPECT_TRUE(EnumRegSubkeys(HKEY_CURRENT_USER, kTestRoot, names));
    EXPECT_TRUE(names.empty());

    for (const char* child : {"Alpha", "Beta", "Gamma"})
        ASSERT_EQ(WriteRegDword(HKEY_CURRENT_USER, Path(child).c_str(), "n", 1), 0);
    EXPECT_TRUE(EnumRegSubkeys(HKEY_CURRENT_USER, kTestRoot, names));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    // A missing key returns false instead of an empty list.
    EXPECT_FALSE(EnumRegSubkeys(HKEY_CURRENT_USER, Path("Missing").c_str(), names));
}

// Runs in a fresh process so that the Windows version Wine reports there is
// the one set for it.
QUILL_CHILD(WriteClassesUnderReportedVersion)
{
    // The exit codes 10 to 12 mark failed steps; otherwise the child returns the major version.
    // The parent can then check both the version it reported and that the writes succeeded, and
    // the versions 4 and 6 cannot be mistaken for those codes.
    DWORD major = 0, minor = 0, platform = 0;
    if (!GetOsVersion(&major, &minor, &platform))
        return 10;
    OsKind os;
    if (WriteClassesString(os, "QuillmarkTests.Classes\\shell", "", "text") != 0)
        return 11;
    if (WriteClassesDword(os, "QuillmarkTests.Classes", "N", 4) != 0)
        return 12;
    return static_cast<int>(major);
}

TEST_F(RegistryTest, WriteClassesGoesPerUserExceptOnMajorVersion4)
{
    struct Case {
        const char* version;
        int major;
        HKEY root;
        const char* path;
    } cases[] = {
        {"win7", 6, HKEY_CURRENT_USER, "SOFTWARE\\Classes\\QuillmarkTests.Classes"},
        {"nt40", 4, HKEY_CLASSES_ROOT, "QuillmarkTests.Classes"},
    };
    for (const Case& c : cases) {
        // Both possible locations are cleared before each case, so a key left by the other case
        // cannot satisfy this case's reads.
        DeleteRegTree(HKEY_CURRENT_USER, "SOFTWARE\\Classes\\QuillmarkTests.Classes");
        DeleteClassesTree("QuillmarkTests.Classes");
        // The version is reset right after the child runs, so later child processes see the
        // default again.
        SetWineVersion(c.version);
        int major = RunChild("WriteClassesUnderReportedVersion");
        SetWineVersion(nullptr);
        EXPECT_EQ(major, c.major) << c.version;

        std::string text;
        DWORD number = 0;
        std::string shell = std::string(c.path) + "\\shell";
        // Each case reads from its own expected root, which proves where the child's writes
        // actually went.
        EXPECT_EQ(ReadRegString(c.root, shell.c_str(), "", text), ERROR_SUCCESS) << c.version;
        EXPECT_EQ(text, "text");
        EXPECT_EQ(ReadRegDword(c.root, c.path, "N", number), ERROR_SUCCESS) << c.version;
        EXPECT_EQ(number, 4u);
    }
    // Per-user registration is seen through the classes root, so the nt40 case
    // is checked to be outside HKCU.
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Classes\\QuillmarkTests.Classes"));
    // Success here shows that the nt40 case's key still exists under the classes root, and this
    // call also removes it.
    EXPECT_EQ(DeleteClassesTree("QuillmarkTests.Classes"), ERROR_SUCCESS);
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "QuillmarkTests.Classes"));
}

}  // namespace
