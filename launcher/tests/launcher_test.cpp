/*
 * Runs RunLauncher in process against a library chosen by DLL search folder. MessageBoxA is hooked
 * to record each box and return a set answer, and the library calls are read back from a log file.
 * Cases cover what each command line starts, the length limit with and without quotes, missing,
 * incomplete or too-old libraries, the Windows version gate and the sync-conflict prompt. Every
 * run must leave the library unloaded. A separate test reads the program's icon group and version
 * resource.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fileversion.h"
#include "importhook.h"
#include "launcher.h"
#include "process.h"
#include "testregistry.h"

namespace {

// One recorded message box, so tests can check its text, caption, icon type and owner window.
struct Box {
    HWND owner;
    std::string text, caption;
    UINT type;
};
std::vector<Box> g_boxes;
// The answer every hooked box returns. It is IDNO by default, so a conflict prompt declines unless
// a test sets IDYES.
int g_answer = IDNO;

int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    g_boxes.push_back({owner, text, caption, type});
    return g_answer;
}

// Compared exactly with the launcher's text, \r separators included.
const char kUnableText[] =
    "Unable to load Quillmark Rivavuze.\r\rCannot find critical system components "
    "(Quillmark32.DLL) that are required to run Quillmark Rivavuze.\r\rPlease re-install "
    "Quillmark Rivavuze to continue.";
const char kWindows10Text[] =
    "Quillmark Rivavuze version 5 is not supported on Windows 10 (or later).\n\nPlease download "
    "and install Quillmark Rivavuze version 6!\n\nYour data file(s) will automatically be "
    "upgraded to the latest version.";

const char kSettingsKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings";
const char kRunTimeKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Run-Time Options";

class LauncherTest : public ::testing::Test {
protected:
    // Each test starts with a fresh temp folder and log, no version overrides (a null value
    // deletes the variable), the complete library, and both registry values cleared, so earlier
    // runs cannot steer the checks.
    void SetUp() override
    {
        folder_ = MakeTempFolder("qmlauncher");
        log_ = folder_ + "\\calls.txt";
        SetEnvironmentVariableA("QUILLMARK_STUB_LOG", log_.c_str());
        SetEnvironmentVariableA("QUILLMARK_STUB_VERSION", nullptr);
        SetEnvironmentVariableA("QUILLMARK_STUB_WINDOWS", nullptr);
        UseLibraryFrom(STUB_FULL_DIR);
        DeleteRegValue(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder");
        DeleteRegValue(HKEY_LOCAL_MACHINE, kRunTimeKey, "InstallDir");  // .LDB lock files
        g_boxes.clear();
        g_answer = IDNO;
    }
    void TearDown() override
    {
        // Restores the default DLL search order so later tests do not keep searching the test
        // folder.
        SetDllDirectoryA(nullptr);
        RemoveFolderTree(folder_);
    }
    static void UseLibraryFrom(const char* unixFolder)
    {
        // A null folder points the search at a path expected to hold no library, which gives the
        // missing-library case.
        SetDllDirectoryA(unixFolder ? WinPath(unixFolder).c_str() : "C:\\nowhere");
    }
    // The calls the stand-in library saw.
    std::string Run(const std::string& commandLine)
    {
        // Deleting the log first means a run that calls nothing reads back empty rather than the
        // previous run's calls.
        DeleteFileA(log_.c_str());
        {
            // The hook lives only for this block, so only boxes raised inside RunLauncher are
            // recorded.
            ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
            EXPECT_EQ(RunLauncher(commandLine.c_str()), 0);
        }
        // Checks that every exit path, refusals included, unloads the library.
        EXPECT_EQ(GetModuleHandleA("Quillmark32.DLL"), nullptr) << "library left loaded";
        std::string calls;
        ReadWholeFile(log_, calls);
        return calls;
    }
    std::string folder_, log_;
};

const char kUpdate[] = "UpdateSourcePathInInstallLog\n";

TEST_F(LauncherTest, CommandLineDecidesWhatStarts)
{
    // "C:\My Data\Books.qm" is a path with a space, so it is quoted. The already quoted form
    // unquotes to the same text. "Books.qm" is neither a path nor /demo, so only the update call
    // appears.
    struct Case {
        const char* commandLine;
        std::string calls;
    } cases[] = {
        {"", std::string(kUpdate) + "RunQuillmark 0 <>\n"},
        {"/DEMO", std::string(kUpdate) + "RunQuillmark 1 null\n"},
        {"/demo Books.qm", std::string(kUpdate) + "RunQuillmark 1 null\n"},
        {"C:\\My Data\\Books.qm", std::string(kUpdate) + "RunQuillmark 0 <\"C:\\My Data\\Books.qm\">\n"},
        {"\"C:\\My Data\\Books.qm\"", std::string(kUpdate) + "RunQuillmark 0 <\"C:\\My Data\\Books.qm\">\n"},
        {"C:\\Data\\Books.qm", std::string(kUpdate) + "RunQuillmark 0 <C:\\Data\\Books.qm>\n"},
        {"\\\\server\\share\\Books.qm", std::string(kUpdate) + "RunQuillmark 0 <\\\\server\\share\\Books.qm>\n"},
        {"Books.qm", kUpdate},
        {"\"C:\\My Data\\Books.qm\" other", kUpdate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.commandLine), c.calls) << c.commandLine;
    // None of these command lines may raise a box, the conflict prompt included.
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(LauncherTest, OverlongCommandLineStartsNothing)
{
    // "C:\" plus 252 letters is 255 characters, the most accepted. Adding "b" makes 256, which is
    // refused after the copy.
    std::string path = "C:\\" + std::string(252, 'a');  // 255 characters: accepted
    EXPECT_EQ(Run(path), std::string(kUpdate) + "RunQuillmark 0 <" + path + ">\n");
    EXPECT_EQ(Run(path + "b"), kUpdate);
    // Explorer quotes the path; the quotes do not count.
    std::string spaced = "C:\\My Data\\" + std::string(244, 'q');  // 255 characters
    // Quoted, this is 257 characters, within the first limit, and it unquotes to 255. With one
    // more q it unquotes to 256 and is refused.
    EXPECT_EQ(Run("\"" + spaced + "\""), std::string(kUpdate) + "RunQuillmark 0 <\"" + spaced + "\">\n");
    EXPECT_EQ(Run("\"" + spaced + "q\""), kUpdate);
    EXPECT_EQ(Run("\"" + path + "\" x"), kUpdate);  // 258 characters, not one quoted path
    // One too-long box each for the 256-character path, the 256-character quoted path and the
    // quoted path followed by x.
    ASSERT_EQ(g_boxes.size(), 3u);
    for (const Box& box : g_boxes) {
        EXPECT_EQ(box.caption, "Quillmark Rivavuze");
        EXPECT_EQ(box.text,
                  "The command line is too long.\r\rQuillmark Rivavuze opens data files whose "
                  "path is at most 255 characters long.");
    }
    // A hundred thousand backslashes look like a path, but the first length check refuses them
    // before any copy.
    EXPECT_EQ(Run(std::string(100000, '\\')), kUpdate);
}

TEST_F(LauncherTest, LibraryThatCannotBeUsedIsRefused)
{
    // Each case must fail the bind before any update or start call is logged and show the
    // unable-to-load box owned by the active window; 0x30 is MB_OK | MB_ICONEXCLAMATION.
    struct Case {
        const char* folder;
        const char* version;
    } cases[] = {
        {nullptr, nullptr},             // missing
        {STUB_PARTIAL_DIR, nullptr},    // lacks RunQuillmark6
        {STUB_FULL_DIR, "49999"},       // too old
    };
    for (const Case& c : cases) {
        UseLibraryFrom(c.folder);
        SetEnvironmentVariableA("QUILLMARK_STUB_VERSION", c.version);
        g_boxes.clear();
        EXPECT_EQ(Run("/demo"), "");
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, kUnableText);
        EXPECT_EQ(g_boxes[0].caption, "Unable to load Quillmark Rivavuze");
        EXPECT_EQ(g_boxes[0].type, 0x30u);
        EXPECT_EQ(g_boxes[0].owner, GetActiveWindow());
    }
    UseLibraryFrom(STUB_FULL_DIR);
    // 50000 is exactly the minimum and the bind compares with <, so this library is accepted.
    SetEnvironmentVariableA("QUILLMARK_STUB_VERSION", "50000");
    EXPECT_EQ(Run("/demo"), std::string(kUpdate) + "RunQuillmark 1 null\n");
}

TEST_F(LauncherTest, Windows10AndLaterAreRefused)
{
    // The gate reads only the leading number. "10.0" and "11" give 10 and 11 and are refused;
    // "6.3" gives 6 and an empty text gives 0, so both go on.
    struct Case {
        const char* version;
        bool refused;
    } cases[] = {{"10.0", true}, {"11", true}, {"6.3", false}, {"6.1", false}, {"", false}};
    for (const Case& c : cases) {
        SetEnvironmentVariableA("QUILLMARK_STUB_WINDOWS", c.version);
        g_boxes.clear();
        std::string calls = Run("/demo");
        if (c.refused) {
            // A refused run still logs the update call, which comes before the version check; the
            // refusal box has no owner.
            EXPECT_EQ(calls, kUpdate) << c.version;
            ASSERT_EQ(g_boxes.size(), 1u);
            EXPECT_EQ(g_boxes[0].text, kWindows10Text);
            EXPECT_EQ(g_boxes[0].caption, "Not Supported on Windows 10");
            EXPECT_EQ(g_boxes[0].type, 0x30u);
            EXPECT_EQ(g_boxes[0].owner, nullptr);
        } else {
            EXPECT_EQ(calls, std::string(kUpdate) + "RunQuillmark 1 null\n") << c.version;
            EXPECT_TRUE(g_boxes.empty());
        }
    }
}

TEST_F(LauncherTest, SyncConflictPromptDecidesTheStart)
{
    // Builds a data file with an empty .LDB file of the same stem beside it, which these tests
    // expect to raise the conflict prompt.
    std::string dropbox = folder_ + "\\Dropbox";
    CreateDirectoryA(dropbox.c_str(), nullptr);
    std::string data = dropbox + "\\Books.qm";
    ASSERT_TRUE(WriteWholeFile(data, "data"));
    ASSERT_TRUE(WriteWholeFile(dropbox + "\\Books.LDB", ""));

    g_answer = IDNO;
    // Declining the prompt stops the start after the update call.
    EXPECT_EQ(Run(data), kUpdate);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "Possible Sharing Conflict");

    g_answer = IDYES;
    // Accepting lets the start go on with the data path.
    EXPECT_EQ(Run(data), std::string(kUpdate) + "RunQuillmark 0 <" + data + ">\n");
    EXPECT_EQ(g_boxes.size(), 2u);

    // No command line: the check looks at the data file opened last.
    ASSERT_TRUE(
        WriteRegText(HKEY_CURRENT_USER, kSettingsKey, "LastQuillmarkOpenedInDataFolder", data));
    // With an empty command line the prompt still appears for the remembered path, and declining
    // again stops the start.
    g_answer = IDNO;
    EXPECT_EQ(Run(""), kUpdate);
    EXPECT_EQ(g_boxes.size(), 3u);
}

TEST(LauncherProgram, CarriesTheProductIconAndVersion)
{
    std::string exe = WinPath(QUILLMARK_EXE);
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(101), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
#pragma pack(push, 2)
    // Packed to two-byte alignment so each entry is 14 bytes and id follows bytes directly, as in
    // the icon group resource layout.
    struct GroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    struct GroupHeader {
        WORD reserved, type, count;
        GroupEntry entries[1];
    };
#pragma pack(pop)
    auto* header = static_cast<const GroupHeader*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(header, nullptr);
    // Nine images: widths 16, 32 and 48, each at 4, 8 and 32 bits.
    ASSERT_EQ(header->count, 9);
    std::vector<std::string> images;
    for (int i = 0; i < header->count; ++i)
        images.push_back(std::to_string(header->entries[i].width) + "x" +
                         std::to_string(header->entries[i].bitCount));
    // Sorting makes the check independent of the entry order in the resource.
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images, (std::vector<std::string>{"16x32", "16x4", "16x8", "32x32", "32x4", "32x8",
                                                "48x32", "48x4", "48x8"}));
    FreeLibrary(module);

    // The version the build was made at, in numbers and as text.
    unsigned v[4] = {};
    // Splits the build's version text into four numbers; each version DWORD holds two of them, the
    // first in the high 16 bits.
    ASSERT_EQ(std::sscanf(QUILLMARK_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]), 4);
    FileVersionInfo version(exe);
    ASSERT_TRUE(version.Loaded());
    EXPECT_EQ(version.Fixed().dwFileVersionMS, (v[0] << 16) | v[1]);
    EXPECT_EQ(version.Fixed().dwFileVersionLS, (v[2] << 16) | v[3]);
    EXPECT_EQ(version.Fixed().dwProductVersionMS, (v[0] << 16) | v[1]);
    EXPECT_EQ(version.Fixed().dwProductVersionLS, (v[2] << 16) | v[3]);
    EXPECT_EQ(version.String("ProductName"), "Quillmark Rivavuze");
    EXPECT_EQ(version.String("FileDescription"), "Quillmark Rivavuze");
    EXPECT_EQ(version.String("InternalName"), "Quillmark");
    EXPECT_EQ(version.String("OriginalFilename"), "Quillmark.exe");
    EXPECT_EQ(version.String("FileVersion"), QUILLMARK_VERSION);
}

}  // namespace
