#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "accesskeys.h"
#include "core/launcherlog.h"
#include "core/mainwindow.h"
#include "core/tests/launchlog_fixture.h"
#include "importhook.h"
#include "process.h"
#include "registryview.h"
#include "snapshot/blowfish.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshottext.h"
#include "standin_fixture.h"

namespace {

const char kTestKey[] = "Software\\QuillSnapshotTest";
const char kCurVer[] = "Access.Application\\CurVer";
const char kAdeCurVer[] = "Access.ADEFile\\CurVer";
const char kFormIcon[] = "Access.Shortcut.Form.1\\DefaultIcon";
const char kOfficeCommon[] = "SOFTWARE\\Microsoft\\Office\\Common";
const char kIconText[] = "%ProgramFiles%\\Quill\\Quill.exe,1";

struct Value {
    bool exists = false;
    DWORD type = 0;
    std::string data;  // raw bytes
};

Value ReadValue(HKEY root, const std::string& subkey, const char* name)
{
    Value value;
    HKEY key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ | ProgramKeyView(root, subkey), &key) !=
        ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        if (RegQueryValueExA(key, name, nullptr, &value.type,
                             reinterpret_cast<BYTE*>(&value.data[0]), &size) == ERROR_SUCCESS) {
            value.exists = true;
            value.data.resize(size);
        }
    }
    RegCloseKey(key);
    return value;
}

void SetValue(HKEY root, const std::string& subkey, const char* name, DWORD type,
              const std::string& data)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | ProgramKeyView(root, subkey), nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << subkey;
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size()));
    RegCloseKey(key);
}

void SetText(HKEY root, const std::string& subkey, const char* name, const std::string& text,
             DWORD type = REG_SZ)
{
    SetValue(root, subkey, name, type, std::string(text.c_str(), text.size() + 1));
}

void SetNumber(HKEY root, const std::string& subkey, const char* name, DWORD number)
{
    SetValue(root, subkey, name, REG_DWORD, std::string(reinterpret_cast<char*>(&number), 4));
}

void DeleteValue(HKEY root, const std::string& subkey, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_ALL_ACCESS | ProgramKeyView(root, subkey),
                      &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

// "text" of a value of the given text type, or a description of what is
// there instead.
std::string TextOf(HKEY root, const std::string& subkey, const char* name, DWORD type = REG_SZ)
{
    Value value = ReadValue(root, subkey, name);
    if (!value.exists)
        return "(absent)";
    if (value.type != type)
        return "(type " + std::to_string(value.type) + ")";
    return std::string(value.data.c_str());
}

std::string ExpandableTextOf(HKEY root, const std::string& subkey, const char* name)
{
    return TextOf(root, subkey, name, REG_EXPAND_SZ);
}

// Puts the values of a list, and the keys that did not exist, back as they
// were when the guard was made.
class RegistryGuard {
public:
    struct Item {
        HKEY root;
        std::string subkey;
        std::string name;
        Value before;
    };

    void Add(HKEY root, const std::string& subkey, const char* name)
    {
        items_.push_back({root, subkey, name, ReadValue(root, subkey, name)});
        for (size_t end = subkey.find('\\');; end = subkey.find('\\', end + 1)) {
            std::string path = subkey.substr(0, end);
            HKEY key;
            if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | ProgramKeyView(root, path), &key) ==
                ERROR_SUCCESS)
                RegCloseKey(key);
            else
                newKeys_.push_back({root, path});
            if (end == std::string::npos)
                break;
        }
    }
    void AddAccessKeyList()
    {
        for (const AccessKey& key : kAccessKeys)
            Add(key.root == KeyRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT,
                key.subkey, key.valueName);
    }
    ~RegistryGuard()
    {
        for (auto item = items_.rbegin(); item != items_.rend(); ++item) {
            if (item->before.exists)
                SetValue(item->root, item->subkey, item->name.c_str(), item->before.type,
                         item->before.data);
            else
                DeleteValue(item->root, item->subkey, item->name.c_str());
        }
        // Deepest first; a key that still has children stays.
        std::sort(newKeys_.begin(), newKeys_.end(), [](const NewKey& a, const NewKey& b) {
            return a.path.size() > b.path.size();
        });
        for (const NewKey& key : newKeys_)
            RegDeleteKeyExA(key.root, key.path.c_str(), ProgramKeyView(key.root, key.path), 0);
    }

private:
    struct NewKey {
        HKEY root;
        std::string path;
    };
    std::vector<Item> items_;
    std::vector<NewKey> newKeys_;
};

bool FileIsThere(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The snapshot file deciphered, or "(absent)".
std::string SnapshotFileText()
{
    std::string bytes;
    if (!ReadWholeFile(SnapshotFilePath(), bytes))
        return "(absent)";
    BlowfishSetKey();
    BlowfishDecryptCbc(bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]));
    return bytes;
}

// Writes counted and, when asked, refused through the registry's import.
std::string g_countedData;
int g_countedWrites = 0;
int g_allWrites = 0;
std::string g_refusedData;
decltype(&RegSetValueExA) g_realSetValue = nullptr;

LONG WINAPI WatchedSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                            DWORD size)
{
    ++g_allWrites;
    std::string text = data != nullptr && type == REG_SZ
                           ? std::string(reinterpret_cast<const char*>(data))
                           : std::string();
    if (!g_countedData.empty() && text == g_countedData)
        ++g_countedWrites;
    if (!g_refusedData.empty() && text == g_refusedData)
        return ERROR_ACCESS_DENIED;
    return g_realSetValue(key, name, reserved, type, data, size);
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteFileA(SnapshotFilePath().c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
        g_countedData.clear();
        g_refusedData.clear();
        g_countedWrites = g_allWrites = 0;
    }
    void TearDown() override
    {
        DeleteFileA(SnapshotFilePath().c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
        EndStandIns();
        for (const std::string& folder : folders_)
            RemoveFolderTree(folder);
        DeleteLogFile();
        g_loggingFlag = 0;
    }

    // The test key's entries: default text, a named text, a number, a value
    // that does not exist, an expandable text.
    static void AddTestEntries(RegistrySnapshot& snapshot)
    {
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "");
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Command");
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Flags");
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Later");
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Icon");
    }
    static void CaptureTestEntries()
    {
        RegistrySnapshot snapshot(1);
        AddTestEntries(snapshot);
        Capture(snapshot);
    }
    static void RestoreTestEntries()
    {
        RegistrySnapshot snapshot(1);
        AddTestEntries(snapshot);
        Restore(snapshot);
    }
    void ChangeTestEntries()
    {
        SetText(HKEY_CURRENT_USER, kTestKey, "", "changed");
        SetText(HKEY_CURRENT_USER, kTestKey, "Command", "changed too");
        SetNumber(HKEY_CURRENT_USER, kTestKey, "Flags", 0);
        SetText(HKEY_CURRENT_USER, kTestKey, "Later", "written after the capture");
        SetText(HKEY_CURRENT_USER, kTestKey, "Icon", "changed");
    }

    std::string Folder(const char* prefix)
    {
        folders_.push_back(MakeTempFolder(prefix));
        return folders_.back();
    }

    std::vector<std::string> folders_;
};

TEST_F(SnapshotTest, FileCarriesTextsAndNumbersToTheNextRun)
{
    SetText(HKEY_CURRENT_USER, kTestKey, "", "Default text");
    SetText(HKEY_CURRENT_USER, kTestKey, "Command", "\"C:\\Program Files\\x.exe\" /open \"%1\"");
    SetNumber(HKEY_CURRENT_USER, kTestKey, "Flags", 0xFFFFFFFFu);
    SetText(HKEY_CURRENT_USER, kTestKey, "Icon", kIconText, REG_EXPAND_SZ);
    CaptureTestEntries();

    std::string path = SnapshotFilePath();
    DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    std::string plain =
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\t=REG_SZ\tDefault text\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tCommand=REG_SZ\t\"C:\\Program "
        "Files\\x.exe\" /open \"%1\"\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tFlags=REG_DWORD\t4294967295\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tIcon=REG_EXPAND_SZ\t" +
        std::string(kIconText) + "\n";
    EXPECT_EQ(SnapshotFileText(), plain + std::string((8 - plain.size() % 8) % 8, '\xFF'));

    ChangeTestEntries();
    RestoreTestEntries();
    EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, ""), "Default text");
    EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Command"),
              "\"C:\\Program Files\\x.exe\" /open \"%1\"");
    Value flags = ReadValue(HKEY_CURRENT_USER, kTestKey, "Flags");
    EXPECT_EQ(flags.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(flags.data, std::string(4, '\xFF'));
    EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Later"), "written after the capture");
    EXPECT_EQ(ExpandableTextOf(HKEY_CURRENT_USER, kTestKey, "Icon"), kIconText);
    EXPECT_FALSE(FileIsThere(path));

    // The file is gone, so a second restore writes nothing.
    ChangeTestEntries();
    ImportHook hook("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(WatchedSetValue));
    ASSERT_TRUE(hook.Installed());
    g_realSetValue = hook.Original<decltype(&RegSetValueExA)>();
    RestoreTestEntries();
    EXPECT_EQ(g_allWrites, 0);
    EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, ""), "changed");
}

TEST_F(SnapshotTest, NothingCapturedGivesAnEmptyHiddenFile)
{
    CaptureTestEntries();
    std::string path = SnapshotFilePath();
    DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(SnapshotFileText(), "");

    ImportHook hook("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(WatchedSetValue));
    g_realSetValue = hook.Original<decltype(&RegSetValueExA)>();
    RestoreTestEntries();
    EXPECT_EQ(g_allWrites, 0);
    EXPECT_FALSE(FileIsThere(path));
}

decltype(&RegOpenKeyExA) g_realOpenKeyEx = nullptr;
int g_goneOpens = 0;

LONG WINAPI CountingOpenKeyEx(HKEY root, LPCSTR subkey, DWORD options, REGSAM access, PHKEY key)
{
    std::string path = subkey != nullptr ? subkey : "";
    CharUpperBuffA(&path[0], static_cast<DWORD>(path.size()));
    if (path.find("\\GONE") != std::string::npos && path.find("\\GONE2") == std::string::npos)
        ++g_goneOpens;
    return g_realOpenKeyEx(root, subkey, options, access, key);
}

TEST_F(SnapshotTest, MissingKeyIsAskedForOnceAndHidesNothingBesideIt)
{
    const std::string key = kTestKey;
    SetText(HKEY_CURRENT_USER, key + "\\Here", "present", "here");
    SetText(HKEY_CURRENT_USER, key + "\\Here\\Child", "", "child");
    SetText(HKEY_CURRENT_USER, key + "\\Gone2", "", "a longer name");
    struct Case {
        std::string subkey;
        const char* name;
        int captured;
    } cases[] = {
        {key + "\\Gone", "a", 0},
        {key + "\\Here", "absent", 0},
        {key + "\\Gone\\Deeper", "b", 0},
        {key + "\\Here", "present", 1},
        {key + "\\GONE\\Deeper\\Still", "", 0},
        {key + "\\Gone2", "", 1},
        {key + "\\Here\\Child", "", 1},
    };
    RegistrySnapshot snapshot(0);
    for (const Case& c : cases)
        snapshot.AddEntry(HKEY_CURRENT_USER, c.subkey.c_str(), c.name);
    {
        ImportHook hook("advapi32.dll", "RegOpenKeyExA",
                        reinterpret_cast<void*>(CountingOpenKeyEx));
        ASSERT_TRUE(hook.Installed());
        g_realOpenKeyEx = hook.Original<decltype(&RegOpenKeyExA)>();
        g_goneOpens = 0;
        Capture(snapshot);
    }
    // The value's read and one look at the key; nothing for the two below it.
    EXPECT_EQ(g_goneOpens, 2);
    for (size_t i = 0; i < snapshot.Entries().size(); ++i)
        EXPECT_EQ(snapshot.Entries()[i].captured, cases[i].captured)
            << cases[i].subkey << " " << cases[i].name;
    EXPECT_EQ(snapshot.Entries()[6].text, "child");
}

TEST_F(SnapshotTest, FilesThatDoNotDecipherRestoreOnlyWhatMatches)
{
    SetText(HKEY_CURRENT_USER, kTestKey, "Command", "before");
    std::string path = SnapshotFilePath();
    struct Case {
        const char* what;
        std::string bytes;
        const char* command;  // the value afterwards
    };
    std::string line = "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tCommand=REG_SZ\tfrom file\n";
    std::string otherKey = line + "\xFF\xFF";
    const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    Blowfish other;
    other.SetKey(key, sizeof key);
    CbcEncrypt(other, {1, 2}, otherKey.size(), reinterpret_cast<uint8_t*>(&otherKey[0]));
    Case cases[] = {
        // Not whole blocks: read as it is; a matching line counts, others not.
        {"odd length", "HKEY_CURRENT_USER\\Software\\Other\tCommand=REG_SZ\tx\n" + line +
                           "hkey_current_user\\Software\\QuillSnapshotTest\tCommand=REG_SZ\tcase\n"
                           "garbage\n",
         "from file"},
        {"another key", otherKey, "before"},
        {"a number that is not one",
         "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tFlags=REG_DWORD\t12x\n"
         "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tCommand=REG_BINARY\tzz\n",
         "before"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(path, c.bytes)) << c.what;
        RestoreTestEntries();
        EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Command"), c.command) << c.what;
        EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Flags"), "(absent)") << c.what;
        EXPECT_FALSE(FileIsThere(path)) << c.what;
        SetText(HKEY_CURRENT_USER, kTestKey, "Command", "before");
    }
}

TEST_F(SnapshotTest, TextsTheFileCannotCarryAreLeftOutOfIt)
{
    // In memory they come back exactly; through the file a cut-off or
    // altered copy must not be written back.
    const char* texts[] = {"first line\nsecond line", "ends with =", "x=1", "a\tb", ""};
    for (const char* text : texts) {
        SetText(HKEY_CURRENT_USER, kTestKey, "Command", text);
        RegistrySnapshot memory(0);
        AddTestEntries(memory);
        Capture(memory);
        CaptureTestEntries();
        EXPECT_EQ(SnapshotFileText(), "") << text;
        SetText(HKEY_CURRENT_USER, kTestKey, "Command", "changed");
        RestoreTestEntries();
        EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Command"), "changed") << text;
        Restore(memory);
        EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Command"), text);
    }
}

TEST_F(SnapshotTest, FileOfTheEarlierFormatStillRestores)
{
    // Earlier releases wrote every text as REG_SZ; such a file is read as it
    // always was.
    std::string plain =
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\t=REG_SZ\tDefault text\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tFlags=REG_DWORD\t7\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tIcon=REG_SZ\t%ProgramFiles%\\x.ico\n";
    ChangeTestEntries();
    ASSERT_TRUE(WriteWholeFile(SnapshotFilePath(), EncipherSnapshot(plain)));
    RestoreTestEntries();
    EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, ""), "Default text");
    Value flags = ReadValue(HKEY_CURRENT_USER, kTestKey, "Flags");
    EXPECT_EQ(flags.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(flags.data, std::string("\x07\0\0\0", 4));
    EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Icon"), "%ProgramFiles%\\x.ico");
    EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Command"), "changed too");
    EXPECT_FALSE(FileIsThere(SnapshotFilePath()));
}

TEST_F(SnapshotTest, FileCutAtABlockBoundaryRestoresNoCutValue)
{
    SetText(HKEY_CURRENT_USER, kTestKey, "", "Default text");
    SetText(HKEY_CURRENT_USER, kTestKey, "Command", "C:\\Program Files\\Quill\\Quill.exe");
    SetNumber(HKEY_CURRENT_USER, kTestKey, "Flags", 4294967295u);
    SetText(HKEY_CURRENT_USER, kTestKey, "Icon", kIconText, REG_EXPAND_SZ);  // the last line
    CaptureTestEntries();
    std::string whole;
    ASSERT_TRUE(ReadWholeFile(SnapshotFilePath(), whole));
    std::string plain = SnapshotFileText();
    size_t lastLineFeed = plain.find_last_not_of('\xFF');
    ASSERT_EQ(plain[lastLineFeed], '\n');
    size_t lastLine = plain.rfind('\n', lastLineFeed - 1) + 1;

    int cuts = 0;
    for (size_t cut = (lastLine / 8 + 1) * 8; cut < whole.size(); cut += 8, ++cuts) {
        ChangeTestEntries();
        ASSERT_TRUE(WriteWholeFile(SnapshotFilePath(), whole.substr(0, cut)));
        RestoreTestEntries();
        EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Icon"), "changed") << "cut at " << cut;
        EXPECT_EQ(TextOf(HKEY_CURRENT_USER, kTestKey, "Command"),
                  "C:\\Program Files\\Quill\\Quill.exe")
            << "cut at " << cut;
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kTestKey, "Flags").data, std::string(4, '\xFF'))
            << "cut at " << cut;
    }
    EXPECT_GE(cuts, 3);
}

decltype(&WriteFile) g_realWriteFile = nullptr;

BOOL WINAPI DiskFullWriteFile(HANDLE file, LPCVOID data, DWORD size, DWORD* written,
                              LPOVERLAPPED overlapped)
{
    g_realWriteFile(file, data, size / 2, written, overlapped);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI RefusedMoveFileEx(LPCSTR, LPCSTR, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI MissingMoveFileEx(LPCSTR, LPCSTR, DWORD)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

TEST_F(SnapshotTest, WriteFailingPartWayLeavesThePreviousFileOrNone)
{
    std::string path = SnapshotFilePath();
    struct Case {
        const char* what;
        const char* function;
        void* replacement;
        bool previous;  // a file of an earlier capture is there
        bool written;   // the new file replaces it all the same
    } cases[] = {
        {"disk full", "WriteFile", reinterpret_cast<void*>(DiskFullWriteFile), false, false},
        {"disk full over a file", "WriteFile", reinterpret_cast<void*>(DiskFullWriteFile), true,
         false},
        {"move refused over a file", "MoveFileExA", reinterpret_cast<void*>(RefusedMoveFileEx),
         true, false},
        {"no MoveFileEx (Windows 9x)", "MoveFileExA",
         reinterpret_cast<void*>(MissingMoveFileEx), true, true},
    };
    for (const Case& c : cases) {
        DeleteFileA(path.c_str());
        std::string previous = "(absent)";
        if (c.previous) {
            SetText(HKEY_CURRENT_USER, kTestKey, "", "previous");
            CaptureTestEntries();
            previous = SnapshotFileText();
        }
        SetText(HKEY_CURRENT_USER, kTestKey, "", "Default text");
        SetText(HKEY_CURRENT_USER, kTestKey, "Command", "a command line long enough to be cut");
        {
            ImportHook hook("kernel32.dll", c.function, c.replacement);
            ASSERT_TRUE(hook.Installed()) << c.what;
            g_realWriteFile = hook.Original<decltype(&WriteFile)>();
            CaptureTestEntries();
        }
        std::string now = SnapshotFileText();
        if (c.written) {
            EXPECT_NE(now.find("\tCommand=REG_SZ\ta command line long enough to be cut\n"),
                      std::string::npos)
                << c.what;
        } else {
            EXPECT_EQ(now, previous) << c.what;
        }
        EXPECT_FALSE(FileIsThere(path + ".tmp")) << c.what;
    }
}

// Stands for the preparation: changes the registrations while Access starts.
decltype(&ShellExecuteExA) g_realShellExecuteEx = nullptr;
int g_preparations = 0;

BOOL WINAPI PreparingShellExecuteEx(SHELLEXECUTEINFOA* info)
{
    ++g_preparations;
    SetText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.14");
    SetText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.14");
    SetText(HKEY_CLASSES_ROOT, kFormIcon, "", "C:\\Office14\\form.ico,1");
    SetText(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall", "14");
    return g_realShellExecuteEx(info);
}

TEST_F(SnapshotTest, EveryLaunchPathPutsTheRegistrationsBack)
{
    RegistryGuard guard;
    guard.AddAccessKeyList();
    std::string folder = Folder("qmsnap");
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder, "MSACCESS.EXE"));
    std::string broken = Folder("qmsnapbroken");
    ASSERT_TRUE(WriteWholeFile(broken + "\\MSACCESS.EXE", "not a program"));
    // The preparation registers the object library it finds beside Access.
    for (const std::string& access : {folder, broken})
        ASSERT_TRUE(CopyStandIn("MSACC.OLB", access, "MSACC.OLB"));

    ImportHook shell("shell32.dll", "ShellExecuteExA",
                     reinterpret_cast<void*>(PreparingShellExecuteEx));
    ASSERT_TRUE(shell.Installed());
    g_realShellExecuteEx = shell.Original<decltype(&ShellExecuteExA)>();
    ImportHook registry("advapi32.dll", "RegSetValueExA",
                        reinterpret_cast<void*>(WatchedSetValue));
    ASSERT_TRUE(registry.Installed());
    g_realSetValue = registry.Original<decltype(&RegSetValueExA)>();

    struct Case {
        const char* what;
        const std::string& access;
        const char* arguments;
        bool refuseCurVer;  // its restore write fails
        const char* lastLaunchLine;
    } cases[] = {
        {"window found", folder, "-LOGGING -WAIT=50 db.accdb", false,
         "Found main Access window - shutting down"},
        {"Access ended first", folder, "-LOGGING /standin:exit", false,
         "Timed Out - main Access window not found!"},
        {"not a program", broken, "-LOGGING db.accdb", false,
         "Timed Out - main Access window not found!"},
        {"restore write refused", folder, "-LOGGING -WAIT=50 db.accdb", true,
         "Found main Access window - shutting down"},
    };
    for (const Case& c : cases) {
        SetText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.12");
        SetText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.12");
        SetText(HKEY_CLASSES_ROOT, kFormIcon, "", "%ProgramFiles%\\Office12\\form.ico,1",
                REG_EXPAND_SZ);
        DeleteValue(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall");
        RegisterFullAccess(14, c.access.c_str());
        g_refusedData = c.refuseCurVer ? "Access.Application.12" : "";
        DeleteLogFile();
        g_preparations = 0;

        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), c.arguments), 0) << c.what;
        EXPECT_EQ(g_preparations, 1) << c.what << ": Access is started through the shell";

        Lines log = LogFileLines();
        auto at = std::find(log.begin(), log.end(), "Restoring registry keys");
        ASSERT_NE(at, log.end()) << c.what;
        EXPECT_EQ(*(at - 1), c.lastLaunchLine) << c.what;
        ASSERT_NE(at + 1, log.end()) << c.what;
        EXPECT_EQ(*(at + 1), "Exiting application") << c.what;

        EXPECT_EQ(TextOf(HKEY_CLASSES_ROOT, kCurVer, ""),
                  c.refuseCurVer ? "Access.Application.14" : "Access.Application.12")
            << c.what;
        EXPECT_EQ(TextOf(HKEY_CLASSES_ROOT, kAdeCurVer, ""), "Access.ADEFile.12") << c.what;
        EXPECT_EQ(ExpandableTextOf(HKEY_CLASSES_ROOT, kFormIcon, ""),
                  "%ProgramFiles%\\Office12\\form.ico,1")
            << c.what;
        EXPECT_EQ(TextOf(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall"), "14") << c.what;
        EndStandIns();
    }
    g_refusedData.clear();
    RegisterFullAccess(14, nullptr);
}

// Restore mode: what the registry held when the first box came up.
std::vector<std::string> g_boxTexts;
std::string g_curVerAtBox;
bool g_fileAtBox = true;

int WINAPI EndAccessOnBox(HWND, LPCSTR text, LPCSTR caption, UINT style)
{
    g_boxTexts.push_back(std::string(caption) + ": " + text + " " + std::to_string(style));
    g_curVerAtBox = TextOf(HKEY_CLASSES_ROOT, kCurVer, "");
    g_fileAtBox = FileIsThere(SnapshotFilePath());
    EndStandIns();
    return IDOK;
}

TEST_F(SnapshotTest, CaptureAndRestoreRuns)
{
    RegistryGuard guard;
    guard.AddAccessKeyList();
    SetText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.12");
    SetText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.12");
    SetNumber(HKEY_CLASSES_ROOT, "PipFile", "NoOpen", 0xFFFFFFFFu);

    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-CAPTURE"), 0);
    DWORD attributes = GetFileAttributesA(SnapshotFilePath().c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    std::string text = SnapshotFileText();
    std::string adeLine = "HKEY_CLASSES_ROOT\\Access.ADEFile\\CurVer\t=REG_SZ\tAccess.ADEFile.12\n";
    size_t first = text.find(adeLine);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(adeLine, first + 1), std::string::npos) << "the repeated row";
    EXPECT_NE(text.find("HKEY_CLASSES_ROOT\\PipFile\tNoOpen=REG_DWORD\t4294967295\n"),
              std::string::npos);

    SetText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.14");
    SetText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.14");
    SetNumber(HKEY_CLASSES_ROOT, "PipFile", "NoOpen", 0);

    // Restored first, then held until Access has ended.
    std::string folder = Folder("qmsnaprun");
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder, "MSACCESS.EXE"));
    HANDLE access = StartProcess("\"" + folder + "\\MSACCESS.EXE\"");
    ASSERT_NE(access, nullptr);
    CloseHandle(access);
    for (int i = 0; i < 100 && !IsProcessRunning("MSACCESS.EXE"); ++i)
        Sleep(20);
    {
        ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(EndAccessOnBox));
        ImportHook registry("advapi32.dll", "RegSetValueExA",
                            reinterpret_cast<void*>(WatchedSetValue));
        g_realSetValue = registry.Original<decltype(&RegSetValueExA)>();
        g_countedData = "Access.ADEFile.12";
        g_boxTexts.clear();
        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-RESTORE"), 0);
        EXPECT_EQ(g_countedWrites, 1) << "the repeated row is written once";
    }
    ASSERT_GE(g_boxTexts.size(), 1u);
    EXPECT_EQ(g_boxTexts[0],
              "MSAccess is running: Please close down Access and then click OK to continue. 0");
    EXPECT_EQ(g_curVerAtBox, "Access.Application.12");
    EXPECT_FALSE(g_fileAtBox);
    EXPECT_EQ(TextOf(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.12");
    EXPECT_EQ(TextOf(HKEY_CLASSES_ROOT, kAdeCurVer, ""), "Access.ADEFile.12");
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "PipFile", "NoOpen").data, std::string(4, '\xFF'));

    // A second restore finds no file and writes nothing.
    SetText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.14");
    {
        ImportHook registry("advapi32.dll", "RegSetValueExA",
                            reinterpret_cast<void*>(WatchedSetValue));
        g_realSetValue = registry.Original<decltype(&RegSetValueExA)>();
        g_allWrites = 0;
        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-RESTORE"), 0);
        EXPECT_EQ(g_allWrites, 0);
    }
    EXPECT_EQ(TextOf(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.14");
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

HKEY RootOf(const AccessKey& key)
{
    return key.root == KeyRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
}

// Every value of the list as plain text, so that the types must come back too.
void OverwriteKeyList()
{
    for (const AccessKey& key : kAccessKeys)
        SetText(RootOf(key), key.subkey, key.valueName, "overwritten");
}

TEST_F(SnapshotTest, WholeKeyListCapturedAndWrittenBack)
{
    RegistryGuard guard;
    guard.AddAccessKeyList();
    // Texts, expandable texts and numbers in turn.
    for (size_t i = 0; i < kAccessKeyCount; ++i) {
        const AccessKey& key = kAccessKeys[i];
        std::string text = "value " + std::to_string(i);
        if (i % 3 == 0)
            SetText(RootOf(key), key.subkey, key.valueName, text);
        else if (i % 3 == 1)
            SetText(RootOf(key), key.subkey, key.valueName, "%SystemRoot%\\" + text,
                    REG_EXPAND_SZ);
        else
            SetNumber(RootOf(key), key.subkey, key.valueName, DWORD(i));
    }
    // Read back, since repeated rows share one value and rows that differ only
    // in letter case too.
    std::vector<Value> expected;
    size_t distinctPaths = 0;
    for (size_t i = 0; i < kAccessKeyCount; ++i) {
        const AccessKey& key = kAccessKeys[i];
        expected.push_back(ReadValue(RootOf(key), key.subkey, key.valueName));
        bool repeated = false;
        for (size_t j = 0; j < i; ++j)
            repeated = repeated || (kAccessKeys[j].root == key.root &&
                                    std::string(kAccessKeys[j].subkey) == key.subkey &&
                                    std::string(kAccessKeys[j].valueName) == key.valueName);
        distinctPaths += repeated ? 0 : 1;
    }
    auto expectWrittenBack = [&](const char* how) {
        for (size_t i = 0; i < kAccessKeyCount; ++i) {
            const AccessKey& key = kAccessKeys[i];
            Value now = ReadValue(RootOf(key), key.subkey, key.valueName);
            EXPECT_EQ(now.type, expected[i].type) << how << ": " << key.subkey;
            EXPECT_EQ(now.data, expected[i].data) << how << ": " << key.subkey;
        }
    };

    LARGE_INTEGER start, captured, restored, fileCaptured, fileRestored;
    QueryPerformanceCounter(&start);
    RegistrySnapshot memory(0);
    AddAccessKeys(memory);
    Capture(memory);
    QueryPerformanceCounter(&captured);
    OverwriteKeyList();
    LARGE_INTEGER restoring;
    QueryPerformanceCounter(&restoring);
    Restore(memory);
    QueryPerformanceCounter(&restored);
    expectWrittenBack("in memory");

    ASSERT_EQ(memory.Entries().size(), kAccessKeyCount);
    for (const RegistrySnapshotEntry& entry : memory.Entries())
        EXPECT_EQ(entry.captured, 1) << entry.subkey;
    EXPECT_EQ(memory.Entries()[0].root, HKEY_CLASSES_ROOT);
    EXPECT_EQ(memory.Entries()[kAccessKeyCount - 1].root, HKEY_LOCAL_MACHINE);

    LARGE_INTEGER fileStart;
    QueryPerformanceCounter(&fileStart);
    {
        RegistrySnapshot snapshot(1);
        AddAccessKeys(snapshot);
        Capture(snapshot);
    }
    QueryPerformanceCounter(&fileCaptured);
    OverwriteKeyList();
    LARGE_INTEGER fileRestoring;
    QueryPerformanceCounter(&fileRestoring);
    {
        RegistrySnapshot snapshot(1);
        AddAccessKeys(snapshot);
        Restore(snapshot);
        int marked = 0;
        for (const RegistrySnapshotEntry& entry : snapshot.Entries())
            marked += entry.captured;
        // Lines of repeated rows all mark the first of them.
        EXPECT_EQ(marked, static_cast<int>(distinctPaths));
    }
    QueryPerformanceCounter(&fileRestored);
    expectWrittenBack("through the file");

    std::printf("memory: capture %.1f ms, restore %.1f ms; file: capture %.1f ms, restore %.1f ms\n",
                Milliseconds(start, captured), Milliseconds(restoring, restored),
                Milliseconds(fileStart, fileCaptured), Milliseconds(fileRestoring, fileRestored));
}

// Another run holding the lock: a thread of this process, which keeps it
// until told or ends without releasing it.
struct LockHolder {
    HANDLE taken;
    HANDLE release;
    bool abandon;
    HANDLE mutex;  // closed by the test, so that an abandoned lock lives on
};

DWORD WINAPI HoldSnapshotLock(LPVOID parameter)
{
    LockHolder* holder = static_cast<LockHolder*>(parameter);
    std::string name = std::string("Local\\") + kSnapshotLockName;
    holder->mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    SetEvent(holder->taken);
    if (!holder->abandon) {
        WaitForSingleObject(holder->release, 30000);
        ReleaseMutex(holder->mutex);
    }
    return 0;
}

decltype(&WaitForSingleObject) g_realWait = nullptr;

// The lock's long wait, cut short so that the test need not sit it out.
DWORD WINAPI ShortLockWait(HANDLE handle, DWORD ms)
{
    return g_realWait(handle, ms == kSnapshotLockWaitMs ? 0 : ms);
}

TEST_F(SnapshotTest, LockOfAnotherRunIsWaitedForOnlySoLong)
{
    struct Case {
        bool abandon;
        Lines lines;  // between "-capture" and "Exiting Ambrel"
    } cases[] = {
        {false,
         {"Waiting for another launch to restore registry keys",
          "Timed Out - another launch did not restore registry keys within 120 seconds, going "
          "on"}},
        {true, {"Another launch ended without restoring registry keys"}},
    };
    for (const Case& c : cases) {
        DeleteFileA(SnapshotFilePath().c_str());
        LockHolder holder = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                             CreateEventA(nullptr, TRUE, FALSE, nullptr), c.abandon, nullptr};
        HANDLE thread = CreateThread(nullptr, 0, HoldSnapshotLock, &holder, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(holder.taken, 10000);
        if (c.abandon)
            WaitForSingleObject(thread, 10000);
        DeleteLogFile();
        {
            ImportHook wait("kernel32.dll", "WaitForSingleObject",
                            reinterpret_cast<void*>(ShortLockWait));
            ASSERT_TRUE(wait.Installed());
            g_realWait = wait.Original<decltype(&WaitForSingleObject)>();
            EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING -CAPTURE"), 0);
        }
        SetEvent(holder.release);
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
        CloseHandle(holder.mutex);
        CloseHandle(holder.taken);
        CloseHandle(holder.release);

        Lines log = LogFileLines();
        auto at = std::find(log.begin(), log.end(), "-capture");
        ASSERT_NE(at, log.end()) << c.abandon;
        Lines lines(at + 1, std::find(at, log.end(), "Exiting Ambrel"));
        EXPECT_EQ(lines, c.lines) << c.abandon;
        EXPECT_TRUE(FileIsThere(SnapshotFilePath())) << "the capture went on all the same";
    }
}

}  // namespace
