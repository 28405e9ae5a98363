/*
 * Tests the registry snapshot. Capture records a list of registry values, and Restore writes them
 * back. A RegistrySnapshot built with 0 keeps the values in memory; one built with 1 carries them
 * in a hidden file deciphered here with BlowfishDecryptCbc, and Restore deletes that file. Each
 * test reaches into the code under test by replacing an imported API function with an ImportHook
 * and a global-driven replacement, so the matching g_real pointer must be set from hook.Original
 * before that code runs. The fixture deletes the file and the test key before and after every
 * test, and launch tests read the log file written by RunAmbrel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "accesskeys.h"
#include "core/launcherlog.h"
#include "core/mainwindow.h"
#include "launchlog_fixture.h"
#include "importhook.h"
#include "process.h"
#include "testregistry.h"
#include "registryview.h"
#include "snapshot/blowfish.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshottext.h"
#include "standin_fixture.h"

namespace {

// SetUp and TearDown delete this key under HKEY_CURRENT_USER, so each test starts with none of its
// values present.
const char kTestKey[] = "Software\\QuillSnapshotTest";
const char kCurVer[] = "Access.Application\\CurVer";
const char kAdeCurVer[] = "Access.ADEFile\\CurVer";
const char kFormIcon[] = "Access.Shortcut.Form.1\\DefaultIcon";
const char kOfficeCommon[] = "SOFTWARE\\Microsoft\\Office\\Common";
// An expandable text, used to check that restoring keeps REG_EXPAND_SZ and not only the
// characters.
const char kIconText[] = "%ProgramFiles%\\Quill\\Quill.exe,1";

// Any root other than LocalMachine maps to HKEY_CLASSES_ROOT.
HKEY RootOf(const AccessKey& key)
{
    return key.root == KeyRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
}

// The view the launcher opens a key of the list in.
REGSAM ViewOf(const AccessKey& key)
{
    return ProgramKeyView(RootOf(key), key.subkey);
}

// Hands every row of kAccessKeys to kept, with the same root and view the launcher uses for it;
// repeated rows are added as often as they appear.
void KeepAccessKeyList(KeptRegistryValues& kept)
{
    for (const AccessKey& key : kAccessKeys)
        kept.Add(RootOf(key), key.subkey, key.valueName, ViewOf(key));
}

bool FileIsThere(const std::string& path)
{
    // Any failure to read attributes counts as absent, not only a missing file.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The snapshot file deciphered, or "(absent)".
std::string SnapshotFileText()
{
    std::string bytes;
    // A missing or unreadable file gives "(absent)", which tests compare against, as distinct from
    // an empty file, which gives "".
    if (!ReadWholeFile(SnapshotFilePath(), bytes))
        return "(absent)";
    // Deciphers in place with the key BlowfishSetKey sets; the 0xFF padding is kept, so callers
    // compare against padded text.
    BlowfishSetKey();
    BlowfishDecryptCbc(bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]));
    return bytes;
}

// Writes counted and, when asked, refused through the registry's import.
std::string g_countedData;
// Counts calls whose REG_SZ data equals g_countedData; an empty g_countedData turns counting off.
int g_countedWrites = 0;
// Counts every RegSetValueExA call that passes the hook, whatever its type or outcome.
int g_allWrites = 0;
// A REG_SZ text whose writes fail with ERROR_ACCESS_DENIED and never reach the registry; an empty
// g_refusedData refuses nothing.
std::string g_refusedData;
// Must be set from hook.Original before any hooked write, because WatchedSetValue forwards to it.
decltype(&RegSetValueExA) g_realSetValue = nullptr;

LONG WINAPI WatchedSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                            DWORD size)
{
    ++g_allWrites;
    // Only REG_SZ data is compared; REG_EXPAND_SZ and REG_DWORD writes read as empty text, so they
    // never match a non-empty watched text.
    std::string text = data != nullptr && type == REG_SZ
                           ? std::string(reinterpret_cast<const char*>(data))
                           : std::string();
    if (!g_countedData.empty() && text == g_countedData)
        ++g_countedWrites;
    // Refusal is checked after both counters, so a refused write still counts in g_allWrites.
    if (!g_refusedData.empty() && text == g_refusedData)
        return ERROR_ACCESS_DENIED;
    return g_realSetValue(key, name, reserved, type, data, size);
}

// Each test gets a clean snapshot file, test key and set of write counters; TearDown also ends
// started processes and removes the folders made through Folder.
class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteFileA(SnapshotFilePath().c_str());
        // Both deletions are tried, and their results are ignored, since the key is usually
        // absent.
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
        // Processes started by a test are ended before their folders are removed, so the
        // executables in them are no longer in use.
        EndStandIns();
        for (const std::string& folder : folders_)
            RemoveFolderTree(folder);
        DeleteLogFile();
        // A run given -LOGGING may leave this set, so it is cleared for the next test.
        g_loggingFlag = 0;
    }

    // The test key's entries: default text, a named text, a number, a value
    // that does not exist, an expandable text.
    static void AddTestEntries(RegistrySnapshot& snapshot)
    {
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "");
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Command");
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Flags");
        // "Later" is absent at capture time in most tests, so it is not recorded and a restore
        // leaves whatever was written afterwards.
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Later");
        snapshot.AddEntry(HKEY_CURRENT_USER, kTestKey, "Icon");
    }
    static void CaptureTestEntries()
    {
        // Capture and restore each build a fresh snapshot, so only the file carries values from
        // one to the other, as between two runs.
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
        // Every entry gets a value unlike any captured one, and "Later" is created, so an entry
        // that is not restored stays visibly changed.
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "", "changed");
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command", "changed too");
        WriteRegNumber(HKEY_CURRENT_USER, kTestKey, "Flags", 0);
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "Later", "written after the capture");
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "Icon", "changed");
    }

    std::string Folder(const char* prefix)
    {
        // Recorded so that TearDown removes the folder even when an assertion ends the test early.
        folders_.push_back(MakeTempFolder(prefix));
        return folders_.back();
    }

    std::vector<std::string> folders_;
};

TEST_F(SnapshotTest, FileCarriesTextsAndNumbersToTheNextRun)
{
    WriteRegText(HKEY_CURRENT_USER, kTestKey, "", "Default text");
    WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command",
                 "\"C:\\Program Files\\x.exe\" /open \"%1\"");
    WriteRegNumber(HKEY_CURRENT_USER, kTestKey, "Flags", 0xFFFFFFFFu);
    WriteRegValue(HKEY_CURRENT_USER, kTestKey, "Icon", TextValue(kIconText, REG_EXPAND_SZ));
    CaptureTestEntries();

    std::string path = SnapshotFilePath();
    DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    // The snapshot file is created hidden.
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    // One line per captured value: full key path, tab, name, "=", type, tab, data, line feed. The
    // default value has an empty name, the number is in unsigned decimal, and there is no line for
    // "Later", which did not exist.
    std::string plain =
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\t=REG_SZ\tDefault text\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tCommand=REG_SZ\t\"C:\\Program "
        "Files\\x.exe\" /open \"%1\"\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tFlags=REG_DWORD\t4294967295\n"
        "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tIcon=REG_EXPAND_SZ\t" +
        std::string(kIconText) + "\n";
    // The text is padded with 0xFF to whole 8-byte blocks: 45 bytes take 3 pad bytes to make 48,
    // while 48 bytes take none because of the outer % 8.
    EXPECT_EQ(SnapshotFileText(), plain + std::string((8 - plain.size() % 8) % 8, '\xFF'));

    ChangeTestEntries();
    RestoreTestEntries();
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, ""), "Default text");
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Command"),
              "\"C:\\Program Files\\x.exe\" /open \"%1\"");
    RegValue flags = ReadRegValue(HKEY_CURRENT_USER, kTestKey, "Flags");
    EXPECT_EQ(flags.type, static_cast<DWORD>(REG_DWORD));
    // 4294967295 read from the file goes back as the four bytes 0xFF, with REG_DWORD as its type.
    EXPECT_EQ(flags.data, std::string(4, '\xFF'));
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Later"), "written after the capture");
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Icon", 0, REG_EXPAND_SZ), kIconText);
    // A restore deletes the file it read.
    EXPECT_FALSE(FileIsThere(path));

    // The file is gone, so a second restore writes nothing.
    ChangeTestEntries();
    // From here on, writes through RegSetValueExA pass through WatchedSetValue, which counts them.
    ImportHook hook("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(WatchedSetValue));
    ASSERT_TRUE(hook.Installed());
    g_realSetValue = hook.Original<decltype(&RegSetValueExA)>();
    RestoreTestEntries();
    // With no file present, a restore makes no registry write at all, not even for entries it
    // knows.
    EXPECT_EQ(g_allWrites, 0);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, ""), "changed");
}

TEST_F(SnapshotTest, NothingCapturedGivesAnEmptyHiddenFile)
{
    // The test key was deleted in SetUp, so none of the entries exists and nothing is captured.
    CaptureTestEntries();
    std::string path = SnapshotFilePath();
    DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    // Zero bytes: (8 - 0 % 8) % 8 is 0, so an empty capture adds no padding block.
    EXPECT_EQ(SnapshotFileText(), "");

    ImportHook hook("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(WatchedSetValue));
    g_realSetValue = hook.Original<decltype(&RegSetValueExA)>();
    RestoreTestEntries();
    EXPECT_EQ(g_allWrites, 0);
    // Even an empty file is deleted by the restore that reads it.
    EXPECT_FALSE(FileIsThere(path));
}

decltype(&RegOpenKeyExA) g_realOpenKeyEx = nullptr;
// Opens of paths under "\GONE", in any letter case, but not under "\GONE2".
int g_goneOpens = 0;

LONG WINAPI CountingOpenKeyEx(HKEY root, LPCSTR subkey, DWORD options, REGSAM access, PHKEY key)
{
    std::string path = subkey != nullptr ? subkey : "";
    // Upper-cases a copy, so "Gone", "GONE" and "gone" are all counted; the call itself gets the
    // path unchanged.
    CharUpperBuffA(&path[0], static_cast<DWORD>(path.size()));
    if (path.find("\\GONE") != std::string::npos && path.find("\\GONE2") == std::string::npos)
        ++g_goneOpens;
    return g_realOpenKeyEx(root, subkey, options, access, key);
}

TEST_F(SnapshotTest, MissingKeyIsAskedForOnceAndHidesNothingBesideIt)
{
    const std::string key = kTestKey;
    WriteRegText(HKEY_CURRENT_USER, key + "\\Here", "present", "here");
    WriteRegText(HKEY_CURRENT_USER, key + "\\Here\\Child", "", "child");
    WriteRegText(HKEY_CURRENT_USER, key + "\\Gone2", "", "a longer name");
    // captured is the flag each entry is expected to carry after Capture: 1 read, 0 not.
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
    // In memory only; no file is involved.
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
    // Entries keep the order they were added in, so index i matches cases[i]. "Gone2" shares the
    // "Gone" prefix but is a different key, and an entry below an existing key, such as
    // "Here\Child", is still read.
    for (size_t i = 0; i < snapshot.Entries().size(); ++i)
        EXPECT_EQ(snapshot.Entries()[i].captured, cases[i].captured)
            << cases[i].subkey << " " << cases[i].name;
    // The captured entry holds the value's text.
    EXPECT_EQ(snapshot.Entries()[6].text, "child");
}

TEST_F(SnapshotTest, FilesThatDoNotDecipherRestoreOnlyWhatMatches)
{
    WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command", "before");
    std::string path = SnapshotFilePath();
    struct Case {
        const char* what;
        std::string bytes;
        const char* command;  // the value afterwards
    };
    // A well-formed line for the test key's Command value; it is 70 bytes long.
    std::string line = "HKEY_CURRENT_USER\\Software\\QuillSnapshotTest\tCommand=REG_SZ\tfrom file\n";
    // 70 bytes plus two 0xFF make 72, nine whole blocks, so this is a correctly padded file
    // enciphered under a key of its own.
    std::string otherKey = line + "\xFF\xFF";
    // A key other than the one BlowfishSetKey sets, so the file deciphers under the launcher's key
    // into bytes that do not match the line.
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
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Command"), c.command) << c.what;
        // No case carries a valid Flags line, so the value is never created.
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Flags"), "(absent)") << c.what;
        // The file is deleted even when nothing in it matched.
        EXPECT_FALSE(FileIsThere(path)) << c.what;
        // Resets Command so that each case starts from "before".
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command", "before");
    }
}

TEST_F(SnapshotTest, TextsTheFileCannotCarryAreLeftOutOfIt)
{
    // In memory they come back exactly; through the file a cut-off or
    // altered copy must not be written back.
    const char* texts[] = {"first line\nsecond line", "ends with =", "x=1", "a\tb", ""};
    for (const char* text : texts) {
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command", text);
        // The memory snapshot is taken first, while Command still holds the text under test.
        RegistrySnapshot memory(0);
        AddTestEntries(memory);
        Capture(memory);
        CaptureTestEntries();
        // Command is the only value present, and the file leaves it out, so the file holds
        // nothing.
        EXPECT_EQ(SnapshotFileText(), "") << text;
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command", "changed");
        RestoreTestEntries();
        // The restore from the file writes nothing, so "changed" stays.
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Command"), "changed") << text;
        Restore(memory);
        // The memory snapshot writes the exact text back, whatever it holds.
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Command"), text);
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
    // EncipherSnapshot turns the plain text into file bytes that the restore reads like those a
    // capture writes.
    ASSERT_TRUE(WriteWholeFile(SnapshotFilePath(), EncipherSnapshot(plain)));
    RestoreTestEntries();
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, ""), "Default text");
    RegValue flags = ReadRegValue(HKEY_CURRENT_USER, kTestKey, "Flags");
    EXPECT_EQ(flags.type, static_cast<DWORD>(REG_DWORD));
    // The decimal 7 goes back as the little-endian bytes 07 00 00 00.
    EXPECT_EQ(flags.data, std::string("\x07\0\0\0", 4));
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Icon"), "%ProgramFiles%\\x.ico");
    // Command has no line in the file, so it keeps its changed value.
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Command"), "changed too");
    EXPECT_FALSE(FileIsThere(SnapshotFilePath()));
}

TEST_F(SnapshotTest, FileCutAtABlockBoundaryRestoresNoCutValue)
{
    WriteRegText(HKEY_CURRENT_USER, kTestKey, "", "Default text");
    WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command", "C:\\Program Files\\Quill\\Quill.exe");
    WriteRegNumber(HKEY_CURRENT_USER, kTestKey, "Flags", 4294967295u);
    // the last line
    WriteRegValue(HKEY_CURRENT_USER, kTestKey, "Icon", TextValue(kIconText, REG_EXPAND_SZ));
    CaptureTestEntries();
    std::string whole;
    ASSERT_TRUE(ReadWholeFile(SnapshotFilePath(), whole));
    std::string plain = SnapshotFileText();
    // The padding is all 0xFF, so the last byte that is not 0xFF is the final line feed.
    size_t lastLineFeed = plain.find_last_not_of('\xFF');
    ASSERT_EQ(plain[lastLineFeed], '\n');
    // The last line starts one byte past the line feed before it.
    size_t lastLine = plain.rfind('\n', lastLineFeed - 1) + 1;

    int cuts = 0;
    // The cuts fall on block boundaries after the block holding the last line's first byte: with
    // lastLine at 150, the first cut is (18 + 1) * 8 = 152. The whole file's size is never tried,
    // and since the padding is under 8 bytes, the final line feed always lies in the dropped last
    // block.
    for (size_t cut = (lastLine / 8 + 1) * 8; cut < whole.size(); cut += 8, ++cuts) {
        ChangeTestEntries();
        ASSERT_TRUE(WriteWholeFile(SnapshotFilePath(), whole.substr(0, cut)));
        RestoreTestEntries();
        // A cut-off last line must not be written, so Icon stays "changed".
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Icon"), "changed") << "cut at " << cut;
        // Lines wholly before the cut are still restored.
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kTestKey, "Command"),
                  "C:\\Program Files\\Quill\\Quill.exe")
            << "cut at " << cut;
        EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kTestKey, "Flags").data, std::string(4, '\xFF'))
            << "cut at " << cut;
    }
    // The last line has to extend at least 24 bytes past its first block's end, so at least three
    // cuts are tried.
    EXPECT_GE(cuts, 3);
}

// Called only by DiskFullWriteFile; it is set from hook.Original in every case.
decltype(&WriteFile) g_realWriteFile = nullptr;

BOOL WINAPI DiskFullWriteFile(HANDLE file, LPCVOID data, DWORD size, DWORD* written,
                              LPOVERLAPPED overlapped)
{
    // Writes half the bytes for real and then reports a full disk, so a partly written file is
    // left behind.
    g_realWriteFile(file, data, size / 2, written, overlapped);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI RefusedMoveFileEx(LPCSTR, LPCSTR, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Fails the way a system without MoveFileExA does; the case using it expects the new file to
// replace the old one all the same.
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
        // Each case starts without a snapshot file.
        DeleteFileA(path.c_str());
        std::string previous = "(absent)";
        if (c.previous) {
            WriteRegText(HKEY_CURRENT_USER, kTestKey, "", "previous");
            CaptureTestEntries();
            // The earlier file's text, kept for comparison once the failing capture has run.
            previous = SnapshotFileText();
        }
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "", "Default text");
        WriteRegText(HKEY_CURRENT_USER, kTestKey, "Command",
                     "a command line long enough to be cut");
        {
            // The hook lasts only for the capture, so later reads and writes of the file go
            // through the real functions.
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
            // When writing or moving fails, the earlier file, or its absence, is left exactly as
            // it was.
            EXPECT_EQ(now, previous) << c.what;
        }
        // In every case the temporary file beside the snapshot is gone.
        EXPECT_FALSE(FileIsThere(path + ".tmp")) << c.what;
    }
}

// Stands for the preparation: changes the registrations while Access starts.
decltype(&ShellExecuteExA) g_realShellExecuteEx = nullptr;
// Counts shell launches; each case expects exactly one.
int g_preparations = 0;

BOOL WINAPI PreparingShellExecuteEx(SHELLEXECUTEINFOA* info)
{
    ++g_preparations;
    // Overwrites the values the launcher captured before starting the program, then launches it
    // through the real function.
    WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.14");
    WriteRegText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.14");
    WriteRegText(HKEY_CLASSES_ROOT, kFormIcon, "", "C:\\Office14\\form.ico,1");
    WriteRegText(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall", "14");
    return g_realShellExecuteEx(info);
}

// Every way a launch can end is followed by a restore: the window is found, the program exits
// first, the file is not a program, or a restore write is refused.
TEST_F(SnapshotTest, EveryLaunchPathPutsTheRegistrationsBack)
{
    KeptRegistryValues kept;
    // Registers the listed values with kept before this test overwrites them.
    KeepAccessKeyList(kept);
    std::string folder = Folder("qmsnap");
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder, "MSACCESS.EXE"));
    std::string broken = Folder("qmsnapbroken");
    // Not an executable, so starting it fails and no window ever appears.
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
        // Refers to folder or broken, which outlive the cases array.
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
        WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.12");
        WriteRegText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.12");
        WriteRegValue(HKEY_CLASSES_ROOT, kFormIcon, "",
                      TextValue("%ProgramFiles%\\Office12\\form.ico,1", REG_EXPAND_SZ));
        // LastAccessInstall is absent before each launch, so it is not captured.
        DeleteRegValue(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall");
        // Registered at the case's folder, so the launcher starts the MSACCESS.EXE found there.
        RegisterFullAccess(14, c.access.c_str());
        // Refusing the old CurVer text makes only that one restore write fail; the other values
        // must still go back.
        g_refusedData = c.refuseCurVer ? "Access.Application.12" : "";
        DeleteLogFile();
        g_preparations = 0;

        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), c.arguments), 0) << c.what;
        EXPECT_EQ(g_preparations, 1) << c.what << ": Access is started through the shell";

        Lines log = LogFileLines();
        auto at = std::find(log.begin(), log.end(), "Restoring registry keys");
        ASSERT_NE(at, log.end()) << c.what;
        // The restore is logged straight after the launch's last line and straight before the
        // program exits.
        EXPECT_EQ(*(at - 1), c.lastLaunchLine) << c.what;
        ASSERT_NE(at + 1, log.end()) << c.what;
        EXPECT_EQ(*(at + 1), "Exiting application") << c.what;

        // A refused write leaves the value written during the launch.
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""),
                  c.refuseCurVer ? "Access.Application.14" : "Access.Application.12")
            << c.what;
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kAdeCurVer, ""), "Access.ADEFile.12") << c.what;
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kFormIcon, "", 0, REG_EXPAND_SZ),
                  "%ProgramFiles%\\Office12\\form.ico,1")
            << c.what;
        // A value that was absent at capture is neither written back nor deleted, so the launch's
        // value stays.
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kOfficeCommon, "LastAccessInstall"), "14") << c.what;
        // The started process is ended before the next case reuses its folder.
        EndStandIns();
    }
    g_refusedData.clear();
    RegisterFullAccess(14, nullptr);
}

// Restore mode: what the registry held when the first box came up.
std::vector<std::string> g_boxTexts;
std::string g_curVerAtBox;
bool g_fileAtBox = true;

// Records the box's caption, text and style, the CurVer value and whether the file exists, then
// ends the started processes so the wait the box asks for is over, and returns IDOK.
int WINAPI EndAccessOnBox(HWND, LPCSTR text, LPCSTR caption, UINT style)
{
    g_boxTexts.push_back(std::string(caption) + ": " + text + " " + std::to_string(style));
    g_curVerAtBox = RegText(HKEY_CLASSES_ROOT, kCurVer, "");
    g_fileAtBox = FileIsThere(SnapshotFilePath());
    EndStandIns();
    return IDOK;
}

TEST_F(SnapshotTest, CaptureAndRestoreRuns)
{
    KeptRegistryValues kept;
    KeepAccessKeyList(kept);
    WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.12");
    WriteRegText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.12");
    // A number with every bit set, so its restore checks all four bytes.
    WriteRegNumber(HKEY_CLASSES_ROOT, "PipFile", "NoOpen", 0xFFFFFFFFu);

    EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-CAPTURE"), 0);
    DWORD attributes = GetFileAttributesA(SnapshotFilePath().c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    std::string text = SnapshotFileText();
    std::string adeLine = "HKEY_CLASSES_ROOT\\Access.ADEFile\\CurVer\t=REG_SZ\tAccess.ADEFile.12\n";
    size_t first = text.find(adeLine);
    ASSERT_NE(first, std::string::npos) << text;
    // A row that appears twice in the key list is written to the file twice.
    EXPECT_NE(text.find(adeLine, first + 1), std::string::npos) << "the repeated row";
    EXPECT_NE(text.find("HKEY_CLASSES_ROOT\\PipFile\tNoOpen=REG_DWORD\t4294967295\n"),
              std::string::npos);

    WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.14");
    WriteRegText(HKEY_CLASSES_ROOT, kAdeCurVer, "", "Access.ADEFile.14");
    WriteRegNumber(HKEY_CLASSES_ROOT, "PipFile", "NoOpen", 0);

    // Restored first, then held until Access has ended.
    std::string folder = Folder("qmsnaprun");
    ASSERT_TRUE(CopyStandIn("MSACCESS.EXE", folder, "MSACCESS.EXE"));
    // The started program must be running when -RESTORE runs, so that the restore shows its box.
    HANDLE access = StartProcess("\"" + folder + "\\MSACCESS.EXE\"");
    ASSERT_NE(access, nullptr);
    CloseHandle(access);
    // Polls for at most 100 times 20 ms, about 2 seconds, until the process is seen.
    for (int i = 0; i < 100 && !IsProcessRunning("MSACCESS.EXE"); ++i)
        Sleep(20);
    {
        ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(EndAccessOnBox));
        ImportHook registry("advapi32.dll", "RegSetValueExA",
                            reinterpret_cast<void*>(WatchedSetValue));
        g_realSetValue = registry.Original<decltype(&RegSetValueExA)>();
        // The file carries this text twice, yet the restore writes it once.
        g_countedData = "Access.ADEFile.12";
        g_boxTexts.clear();
        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-RESTORE"), 0);
        EXPECT_EQ(g_countedWrites, 1) << "the repeated row is written once";
    }
    ASSERT_GE(g_boxTexts.size(), 1u);
    // Style 0 is a plain box with an OK button.
    EXPECT_EQ(g_boxTexts[0],
              "MSAccess is running: Please close down Access and then click OK to continue. 0");
    // The registry was already restored, and the file already deleted, when the box came up.
    EXPECT_EQ(g_curVerAtBox, "Access.Application.12");
    EXPECT_FALSE(g_fileAtBox);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.12");
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kAdeCurVer, ""), "Access.ADEFile.12");
    EXPECT_EQ(ReadRegValue(HKEY_CLASSES_ROOT, "PipFile", "NoOpen").data, std::string(4, '\xFF'));

    // A second restore finds no file and writes nothing.
    WriteRegText(HKEY_CLASSES_ROOT, kCurVer, "", "Access.Application.14");
    {
        ImportHook registry("advapi32.dll", "RegSetValueExA",
                            reinterpret_cast<void*>(WatchedSetValue));
        g_realSetValue = registry.Original<decltype(&RegSetValueExA)>();
        g_allWrites = 0;
        EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-RESTORE"), 0);
        // With no file present, the second restore writes nothing.
        EXPECT_EQ(g_allWrites, 0);
    }
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVer, ""), "Access.Application.14");
}

// Converts counter ticks to milliseconds: 30000 ticks at a frequency of 10,000,000 give 3.0 ms.
double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Every value of the list as plain text, so that the types must come back too.
void OverwriteKeyList()
{
    // Every value becomes REG_SZ, so restoring must bring back REG_EXPAND_SZ and REG_DWORD as well
    // as the data.
    for (const AccessKey& key : kAccessKeys)
        WriteRegText(RootOf(key), key.subkey, key.valueName, "overwritten", ViewOf(key));
}

TEST_F(SnapshotTest, WholeKeyListCapturedAndWrittenBack)
{
    KeptRegistryValues kept;
    KeepAccessKeyList(kept);
    // Texts, expandable texts and numbers in turn.
    for (size_t i = 0; i < kAccessKeyCount; ++i) {
        const AccessKey& key = kAccessKeys[i];
        std::string text = "value " + std::to_string(i);
        // Row 0 becomes a text, row 1 an expandable text, row 2 a number, row 3 a text again, and
        // so on.
        if (i % 3 == 0)
            WriteRegText(RootOf(key), key.subkey, key.valueName, text, ViewOf(key));
        else if (i % 3 == 1)
            WriteRegValue(RootOf(key), key.subkey, key.valueName,
                          TextValue("%SystemRoot%\\" + text, REG_EXPAND_SZ), ViewOf(key));
        else
            WriteRegNumber(RootOf(key), key.subkey, key.valueName, DWORD(i), ViewOf(key));
    }
    // Read back, since repeated rows share one value and rows that differ only
    // in letter case too.
    std::vector<RegValue> expected;
    size_t distinctPaths = 0;
    for (size_t i = 0; i < kAccessKeyCount; ++i) {
        const AccessKey& key = kAccessKeys[i];
        expected.push_back(ReadRegValue(RootOf(key), key.subkey, key.valueName, ViewOf(key)));
        bool repeated = false;
        // Compares case-sensitively, so rows that differ only in letter case count as distinct
        // paths here.
        for (size_t j = 0; j < i; ++j)
            repeated = repeated || (kAccessKeys[j].root == key.root &&
                                    std::string(kAccessKeys[j].subkey) == key.subkey &&
                                    std::string(kAccessKeys[j].valueName) == key.valueName);
        distinctPaths += repeated ? 0 : 1;
    }
    auto expectWrittenBack = [&](const char* how) {
        for (size_t i = 0; i < kAccessKeyCount; ++i) {
            const AccessKey& key = kAccessKeys[i];
            RegValue now = ReadRegValue(RootOf(key), key.subkey, key.valueName, ViewOf(key));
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

    // The memory snapshot holds one entry for each row, every one captured, in list order from
    // HKEY_CLASSES_ROOT first to HKEY_LOCAL_MACHINE last.
    ASSERT_EQ(memory.Entries().size(), kAccessKeyCount);
    for (const RegistrySnapshotEntry& entry : memory.Entries())
        EXPECT_EQ(entry.captured, 1) << entry.subkey;
    EXPECT_EQ(memory.Entries()[0].root, HKEY_CLASSES_ROOT);
    EXPECT_EQ(memory.Entries()[kAccessKeyCount - 1].root, HKEY_LOCAL_MACHINE);

    LARGE_INTEGER fileStart;
    QueryPerformanceCounter(&fileStart);
    {
        // Capture and restore use separate snapshot objects here too, so the values have to pass
        // through the file.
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

    // The timings are printed only; nothing asserts on them.
    std::printf("memory: capture %.1f ms, restore %.1f ms; file: capture %.1f ms, restore %.1f ms\n",
                Milliseconds(start, captured), Milliseconds(restoring, restored),
                Milliseconds(fileStart, fileCaptured), Milliseconds(fileRestoring, fileRestored));
}

// Another run holding the lock: a thread of this process, which keeps it
// until told or ends without releasing it.
struct LockHolder {
    // Signalled once the mutex has been created.
    HANDLE taken;
    // Signalled by the test to let a holder that is not abandoning release the lock.
    HANDLE release;
    // When true, the thread ends still owning the mutex, so the lock is abandoned.
    bool abandon;
    HANDLE mutex;  // closed by the test, so that an abandoned lock lives on
};

DWORD WINAPI HoldSnapshotLock(LPVOID parameter)
{
    LockHolder* holder = static_cast<LockHolder*>(parameter);
    // The same name the launcher uses, in the session-local namespace.
    std::string name = std::string("Local\\") + kSnapshotLockName;
    // Created owned, so a launcher run in this process finds it held by another thread.
    holder->mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    SetEvent(holder->taken);
    if (!holder->abandon) {
        // Waits at most 30 seconds for release.
        WaitForSingleObject(holder->release, 30000);
        ReleaseMutex(holder->mutex);
    }
    return 0;
}

decltype(&WaitForSingleObject) g_realWait = nullptr;

// The lock's long wait, cut short so that the test need not sit it out.
DWORD WINAPI ShortLockWait(HANDLE handle, DWORD ms)
{
    // Only a wait of exactly kSnapshotLockWaitMs is cut to 0 ms; every other wait passes through
    // unchanged.
    return g_realWait(handle, ms == kSnapshotLockWaitMs ? 0 : ms);
}

// Whether the lock is held until the wait times out or left abandoned, the capture goes on and
// writes its file, and only the log lines differ.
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
        // Waits until the lock is held, and for an abandoned lock until its thread has ended, so
        // that the run meets the case's state.
        WaitForSingleObject(holder.taken, 10000);
        if (c.abandon)
            WaitForSingleObject(thread, 10000);
        DeleteLogFile();
        {
            // The hook lasts only for the run, so the test's own waits below take their full time.
            ImportHook wait("kernel32.dll", "WaitForSingleObject",
                            reinterpret_cast<void*>(ShortLockWait));
            ASSERT_TRUE(wait.Installed());
            g_realWait = wait.Original<decltype(&WaitForSingleObject)>();
            EXPECT_EQ(RunAmbrel(GetModuleHandleA(nullptr), "-LOGGING -CAPTURE"), 0);
        }
        // Lets a holder that is not abandoning release the lock; a thread that has already ended
        // ignores the event.
        SetEvent(holder.release);
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
        // The mutex handle is closed only now, so an abandoned mutex stays in existence during the
        // run.
        CloseHandle(holder.mutex);
        CloseHandle(holder.taken);
        CloseHandle(holder.release);

        Lines log = LogFileLines();
        auto at = std::find(log.begin(), log.end(), "-capture");
        ASSERT_NE(at, log.end()) << c.abandon;
        // The lines logged after "-capture" and before "Exiting Ambrel".
        Lines lines(at + 1, std::find(at, log.end(), "Exiting Ambrel"));
        EXPECT_EQ(lines, c.lines) << c.abandon;
        EXPECT_TRUE(FileIsThere(SnapshotFilePath())) << "the capture went on all the same";
    }
}

}  // namespace
