#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "common/settingsreader.h"
#include "importhook.h"
#include "process.h"
#include "testregistry.h"
#include "support/settingswriter.h"
#include "support/utilities.h"
#include "winversion.h"

namespace {

const char kTestKey[] = "Software\\QuillmarkTests\\Utilities";

TEST(UtilitiesTest, ReadRegistryTextByType)
{
    WriteRegText(HKEY_CURRENT_USER, kTestKey, "Text", "6.1");
    WriteRegNumber(HKEY_CURRENT_USER, kTestKey, "Ten", 10);
    WriteRegNumber(HKEY_CURRENT_USER, kTestKey, "MinusOne", 0xFFFFFFFF);
    WriteRegValue(HKEY_CURRENT_USER, kTestKey, "Binary", RegValue{REG_BINARY, "ab"});
    WriteRegValue(HKEY_CURRENT_USER, kTestKey, "Expand", TextValue("%x%", REG_EXPAND_SZ));
    WriteRegText(HKEY_CURRENT_USER, kTestKey, "Big", std::string(300, 'b'));

    const struct {
        const char* name;
        DWORD size;
        bool ok;
        const char* text;
    } cases[] = {
        {"Text", MAX_PATH, true, "6.1"},     {"Text", 4, true, "6.1"},
        {"Text", 3, false, ""},              {"Ten", MAX_PATH, true, "10"},
        {"MinusOne", MAX_PATH, true, "-1"},  {"MinusOne", 2, false, ""},
        {"Binary", MAX_PATH, false, ""},     {"Expand", MAX_PATH, false, ""},
        {"Big", MAX_PATH, false, ""},        {"Missing", MAX_PATH, false, ""},
    };
    for (const auto& c : cases) {
        std::vector<char> out(c.size + 4, 'Z');
        EXPECT_EQ(ReadRegistryText(HKEY_CURRENT_USER, kTestKey, c.name, out.data(), c.size), c.ok)
            << c.name << " " << c.size;
        EXPECT_STREQ(out.data(), c.text) << c.name << " " << c.size;
        EXPECT_EQ(std::string(out.end() - 4, out.end()), "ZZZZ") << c.name << " " << c.size;
    }
    char out[MAX_PATH] = "old";
    EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, "Software\\QuillmarkTests\\None", "Text", out,
                                  sizeof out));
    EXPECT_STREQ(out, "");
    DeleteRegKey(HKEY_CURRENT_USER, "Software\\QuillmarkTests");
}

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder("qmutil"); }
    void TearDown() override { RemoveFolderTree(folder_); }
    std::string folder_;
};

TEST_F(FolderTest, DirExistsAndFolderOfPath)
{
    std::string file = folder_ + "\\Books.qm";
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    const struct {
        const char* path;
        int result;
    } dirs[] = {{"C:\\", -1}, {folder_.c_str(), -1}, {file.c_str(), 0}, {"", 0}, {nullptr, 0},
                {"C:\\NoSuchFolder\\x", 0}};
    for (const auto& c : dirs)
        EXPECT_EQ(DirExists(c.path), c.result) << (c.path ? c.path : "(null)");

    const struct {
        std::string path;
        bool ok;
        std::string folder;
    } folders[] = {
        {file, true, folder_ + "\\"},
        {folder_, true, folder_},
        {"C:\\Data\\Books.qm", true, "C:\\Data\\"},
        {"C:\\Books.qm", true, "C:\\"},
        {"C:\\", true, "C:\\"},
        {"Q:\\", false, ""},
        {"a\\bcd", false, ""},  // a backslash in second place leaves no folder
        {"Books.qm", false, ""},
    };
    for (const auto& c : folders) {
        char out[MAX_PATH] = "old";
        EXPECT_EQ(GetFolderOfPath(c.path.c_str(), out, sizeof out), c.ok) << c.path;
        EXPECT_EQ(out, c.folder) << c.path;
    }
    char small[8] = "old";
    EXPECT_FALSE(GetFolderOfPath("C:\\Data\\Books.qm", small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST_F(FolderTest, MakeDirExist)
{
    std::string deep = folder_ + "\\A\\B\\C";
    EXPECT_EQ(MakeDirExist(deep.c_str()), -1);
    EXPECT_EQ(DirExists(deep.c_str()), -1);
    EXPECT_EQ(MakeDirExist((deep + "\\D\\").c_str()), -1);
    EXPECT_EQ(DirExists((deep + "\\D").c_str()), -1);
    EXPECT_EQ(MakeDirExist(deep.c_str()), -1);

    ASSERT_TRUE(WriteWholeFile(folder_ + "\\File", "x"));
    EXPECT_EQ(MakeDirExist((folder_ + "\\File\\Sub").c_str()), 0);

    std::string tooLong = folder_ + "\\" + std::string(259 - folder_.size(), 'L');
    EXPECT_EQ(MakeDirExist(tooLong.c_str()), 0);
    EXPECT_EQ(MakeDirExist(""), 0);
    EXPECT_EQ(MakeDirExist(nullptr), 0);
}

// Lock files beside the last data file: which ones go, per folder kind.
TEST_F(FolderTest, DeleteLDBFilesPerFolderKind)
{
    const char* const kFiles[] = {"Books.qm", "Books.ldb", "Books.laccdb", "Other.ldb",
                                  "Other.laccdb", "notes.txt"};
    const struct {
        const char* what;
        const char* subfolder;
        const char* dataFile;
        bool installDir;
        const char* kept;  // the files left, in kFiles order
    } cases[] = {
        {"plain", "Data", "Books.qm", false, "Books.qm notes.txt"},
        {"plain with InstallDir", "Data", "Books.qm", true, "Books.qm notes.txt"},
        {"Dropbox", "Dropbox\\Data", "Books.qm", false,
         "Books.qm Other.ldb Other.laccdb notes.txt"},
        {"Dropbox with InstallDir", "dropbox\\Data", "Books.QM", true,
         "Books.qm Other.laccdb notes.txt"},
        {"Google Drive", "Google Drive", "Books.qm", false,
         "Books.qm Other.ldb Other.laccdb notes.txt"},
        {"Dropbox, not a .qm file", "Dropbox", "Books.mdb", false,
         "Books.qm Books.ldb Books.laccdb Other.ldb Other.laccdb notes.txt"},
        {"Dropbox with InstallDir, not a .qm file", "Dropbox", "Books.mdb", true,
         "Books.qm Books.laccdb Other.laccdb notes.txt"},
        {"no last data file", "Data", nullptr, false,
         "Books.qm Books.ldb Books.laccdb Other.ldb Other.laccdb notes.txt"},
    };
    for (const auto& c : cases) {
        std::string folder = folder_ + "\\" + c.subfolder;
        ASSERT_EQ(MakeDirExist(folder.c_str()), -1);
        for (const char* name : kFiles)
            ASSERT_TRUE(WriteWholeFile(folder + "\\" + name, "x"));
        RemoveSetting(kSettingLastQuillmarkOpenedInDataFolder);
        if (c.dataFile != nullptr)
            WriteSetting(kSettingLastQuillmarkOpenedInDataFolder,
                         (folder + "\\" + c.dataFile).c_str(), 1);
        RemoveSetting(kSettingInstallDir);
        if (c.installDir)
            WriteSetting(kSettingInstallDir, "C:\\Program Files\\Q", 1);

        DeleteLDBFiles();

        std::string kept;
        for (const char* name : kFiles) {
            if (GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) {
                kept += kept.empty() ? "" : " ";
                kept += name;
            }
        }
        EXPECT_EQ(kept, c.kept) << c.what;
        RemoveFolderTree(folder_ + "\\" + std::string(c.subfolder).substr(0, std::string(c.subfolder).find('\\')));
    }
    RemoveSetting(kSettingLastQuillmarkOpenedInDataFolder);
    RemoveSetting(kSettingInstallDir);
}

TEST_F(FolderTest, DeleteLDBFilesSkipsALockFileInUse)
{
    for (const char* name : {"a.ldb", "b.ldb", "c.laccdb", "d.laccdb"})
        ASSERT_TRUE(WriteWholeFile(folder_ + "\\" + name, "x"));
    HANDLE held = CreateFileA((folder_ + "\\b.ldb").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    WriteSetting(kSettingLastQuillmarkOpenedInDataFolder, (folder_ + "\\Books.qm").c_str(), 1);

    DeleteLDBFiles();
    CloseHandle(held);

    EXPECT_EQ(DirExists(folder_.c_str()), -1);
    EXPECT_NE(GetFileAttributesA((folder_ + "\\b.ldb").c_str()), INVALID_FILE_ATTRIBUTES);
    for (const char* name : {"a.ldb", "c.laccdb", "d.laccdb"})
        EXPECT_EQ(GetFileAttributesA((folder_ + "\\" + name).c_str()), INVALID_FILE_ATTRIBUTES)
            << name;
    RemoveSetting(kSettingLastQuillmarkOpenedInDataFolder);
}

decltype(&SHGetSpecialFolderLocation) g_realFolderLocation = nullptr;

HRESULT WINAPI NoAllUsersFolders(HWND owner, int csidl, LPITEMIDLIST* items)
{
    if (csidl == CSIDL_COMMON_DESKTOPDIRECTORY || csidl == CSIDL_COMMON_STARTMENU) {
        *items = nullptr;
        return E_FAIL;
    }
    return g_realFolderLocation(owner, csidl, items);
}

std::string ShellFolder(int csidl)
{
    char path[MAX_PATH] = "";
    SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE);
    return path;
}

TEST(SystemPathTest, FoldersAndAllUsersFallbacks)
{
    char out[MAX_PATH];
    EXPECT_EQ(GetSystemPath(CSIDL_COMMON_DESKTOPDIRECTORY, out), 1);
    EXPECT_EQ(out, ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY));
    EXPECT_EQ(GetSystemPath(CSIDL_APPDATA, out), 1);
    EXPECT_EQ(out, ShellFolder(CSIDL_APPDATA));
    EXPECT_EQ(GetSystemPath(0xFF, out), 0);
    EXPECT_STREQ(out, "");

    ImportHook hook("shell32.dll", "SHGetSpecialFolderLocation",
                    reinterpret_cast<void*>(NoAllUsersFolders));
    ASSERT_TRUE(hook.Installed());
    g_realFolderLocation = hook.Original<decltype(&SHGetSpecialFolderLocation)>();
    EXPECT_EQ(GetSystemPath(CSIDL_COMMON_DESKTOPDIRECTORY, out), 1);
    EXPECT_EQ(out, DesktopFolder());
    EXPECT_EQ(GetSystemPath(CSIDL_COMMON_STARTMENU, out), 1);
    EXPECT_EQ(out, ShellFolder(CSIDL_STARTMENU));
}

QUILL_CHILD(WriteWindowsVersion)
{
    char text[MAX_PATH] = "";
    int result = GetWindowsVersion(text);
    return WriteWholeFile(argv[0], std::to_string(result) + " " + text) ? 0 : 1;
}

TEST(WindowsVersionTest, TextPerReportedVersion)
{
    std::string folder = MakeTempFolder("qmver");
    std::string file = folder + "\\version.txt";
    // The fall-back result is the length of the minor version plus 1.
    const struct {
        const char* wine;
        const char* seen;
    } cases[] = {
        {"win7", "1 6.1"},
        {"winxp", "2 5.1"},
        {"win10", "1 10.0"},   // told 6.2 without a compatibility manifest
        {"win81", "1 6.3"},
    };
    for (const auto& c : cases) {
        ScopedWineWindowsVersion version(c.wine);
        ASSERT_TRUE(version.Switched()) << c.wine;
        ASSERT_EQ(RunChild("WriteWindowsVersion", "\"" + file + "\""), 0) << c.wine;
        std::string seen;
        ASSERT_TRUE(ReadWholeFile(file, seen));
        EXPECT_EQ(seen, c.seen) << c.wine;
    }

    // Windows 7 itself has no CurrentMajorVersionNumber: CurrentVersion says.
    {
        ScopedWineWindowsVersion version("win7");
        const char key[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        DeleteRegValue(HKEY_LOCAL_MACHINE, key, "CurrentMajorVersionNumber");
        ASSERT_TRUE(WriteRegText(HKEY_LOCAL_MACHINE, key, "CurrentVersion", "6.1x"));
        ASSERT_EQ(RunChild("WriteWindowsVersion", "\"" + file + "\""), 0);
        std::string seen;
        ASSERT_TRUE(ReadWholeFile(file, seen));
        EXPECT_EQ(seen, "1 6.1x");
    }
    RemoveFolderTree(folder);
}

}  // namespace
