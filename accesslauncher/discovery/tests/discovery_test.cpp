/*
 * Drives the discovery functions against the real registry and real installer packages, and also
 * against scripted replacements put in place by import hooks. LoggedLines runs a call and returns
 * the log lines it wrote, so each test checks both the result and the exact log trail, built from
 * kBegin, kList, TriedCodes and EndLines. The hooked tests keep their scripted answers in
 * file-level globals, which are reset before each case and read by the replacement functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launchlog_fixture.h"
#include "standin_fixture.h"
#include "discovery/fullversions.h"
#include "discovery/runtime.h"
#include "importhook.h"
#include "process.h"
#include "scriptedinstaller.h"

namespace {


// Paths are compared upper-cased, so a difference in letter case alone does not fail a test.
std::string Upper(std::string text)
{
    CharUpperA(&text[0]);
    return text;
}

TEST(FullAccessLocations, FoldersAndLogLinesOfEachRegisteredVersion)
{
    struct Registration {
        const char* key;
        const char* command;
    } registrations[] = {
        {"Access.Application.10\\shell\\open\\command", "C:\\Other\\Viewer.exe /x \"%1\""},
        {"Access.Application.14\\shell\\open\\command",
         "\"c:\\program files\\office\\office14\\msaccess.exe\" /NOSTARTUP \"%1\""},
        {"Access.Application.15\\shell\\open\\command",
         "C:\\Office15\\MSACCESS.EXE /NOSTARTUP \"%1\""},
        {"Access.Application.12\\shell\\open\\command", ""},  // empty: not installed
    };
    // RegSetValueA with these arguments writes each key's default value, creating the key when it
    // is missing.
    for (const Registration& r : registrations)
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, r.key, REG_SZ, r.command, 0), ERROR_SUCCESS);

    FullAccessFolders folders;
    // Preset to show that a version with no registration keeps whatever text it had.
    folders.access2003 = "kept";
    Lines lines = LoggedLines([&] { GetFullAccessLocations(folders); });

    // The 2002 command names no MSACCESS.EXE, so the whole upper-cased command becomes the folder.
    EXPECT_EQ(folders.access2002, "C:\\OTHER\\VIEWER.EXE /X \"%1\"");
    EXPECT_EQ(folders.access2003, "kept");
    // An empty default value is skipped just like a missing key.
    EXPECT_EQ(folders.access2007, "");
    EXPECT_EQ(folders.access2010, "C:\\PROGRAM FILES\\OFFICE\\OFFICE14");
    EXPECT_EQ(folders.access2013, "C:\\OFFICE15");
    EXPECT_EQ(lines, (Lines{"Start of GetFullAccessLocations",
                            "Access 2002 Full found: C:\\OTHER\\VIEWER.EXE /X \"%1\"",
                            "Access 2010 Full found: C:\\PROGRAM FILES\\OFFICE\\OFFICE14",
                            "Access 2013 Full found: C:\\OFFICE15"}));

    // With logging off nothing is written at all.
    DeleteLogFile();
    GetFullAccessLocations(folders);
    EXPECT_TRUE(LogFileLines().empty());

    for (int version : {10, 12, 14, 15})
        RegisterFullAccess(version, nullptr);
}

// These are the fixed log lines of every run and of the list walk; 2010 comes from
// kTargetVersionYear and 13 from iNumLangCodes.
const Lines kBegin = {"Beginning of GetAccessRuntimeLocation for Access 2010"};
const Lines kList = {"bFoundPreferredLang == FALSE", "iNumLangCodes=13"};

// The closing pair of log lines, where an empty path chooses the not-found line.
Lines EndLines(const std::string& path)
{
    return {"End of GetAccessRuntimeLocation for Access 2010",
            path.empty() ? "\t\tRuntime location not found!" : "\t\tRuntime location: " + path};
}

// Installed runtime packages, one language at a time.
TEST(AccessRuntimeLocation, InstalledRuntimesInPreferenceAndListOrder)
{
    ASSERT_TRUE(InstallRuntime("0409"));
    std::string english = RuntimeExePath("0409");
    std::string path;

    // The preferred language alone when it is installed.
    Lines lines = LoggedLines([&] { path = GetAccessRuntimeLocation(1033); });
    // 1033 is 0409, so only that one code is tried, and the path follows Found runtime! in the
    // log.
    EXPECT_EQ(Upper(path), Upper(english));
    EXPECT_EQ(lines, Concat({kBegin, TriedCodes({"0409"}), {"Found runtime!", path},
                             EndLines(path)}));

    // No preferred language: the list, from the language-neutral code.
    lines = LoggedLines([&] { path = GetAccessRuntimeLocation(0); });
    EXPECT_EQ(Upper(path), Upper(english));
    // With 0 the preferred step is skipped, but its not-found lines still appear. The walk then
    // stops at 0409, the second code, with no Found runtime! line.
    EXPECT_EQ(lines, Concat({kBegin, kList, TriedCodes({"0000", "0409"}), EndLines(path)}));

    ASSERT_TRUE(RemoveRuntime("0409"));
    EXPECT_EQ(GetAccessRuntimeLocation(1033), "");

    // Only German: French preferred, then the list up to German.
    ASSERT_TRUE(InstallRuntime("0407"));
    // 1036 gives 040C; once it fails, the list runs and tries 040C again before reaching German at
    // position seven.
    lines = LoggedLines([&] { path = GetAccessRuntimeLocation(1036); });
    EXPECT_EQ(Upper(path), Upper(RuntimeExePath("0407")));
    EXPECT_EQ(lines, Concat({kBegin, TriedCodes({"040C"}), kList,
                             TriedCodes({"0000", "0409", "040C", "0401", "0004", "7C04", "0407"}),
                             EndLines(path)}));
    ASSERT_TRUE(RemoveRuntime("0407"));

    // Nothing installed: all thirteen codes, then not found.
    lines = LoggedLines([&] { path = GetAccessRuntimeLocation(-5); });
    // -5 is not positive, so no preferred code is tried, and all thirteen list codes fail.
    EXPECT_EQ(path, "");
    EXPECT_EQ(lines, Concat({kBegin, kList,
                             TriedCodes({"0000", "0409", "040C", "0401", "0004", "7C04", "0407",
                                         "040D", "0410", "0411", "0412", "0C0A", "041E"}),
                             EndLines("")}));
}

// Windows Installer answers scripted through the run-time bind of msi.dll.
struct ScriptedInstaller {
    // Every product code the scripted query received, in order.
    Lines asked;
    // The ? after the drive letter exercises the replacement of ? with : in the returned path.
    std::string answer = "C?\\Program Files\\Runtime\\MSACCESS.EXE";
    // The one product code the script reports as installed; any other code gets -1.
    std::string answerFor;
} g_installer;
// Set from the LoadLibraryA hook's original so NoMsiLibrary can pass other loads through.
decltype(&LoadLibraryA) g_realLoadLibraryA = nullptr;

UINT WINAPI ScriptedGetComponentPath(LPCSTR product, LPCSTR component, LPSTR path, DWORD* size)
{
    g_installer.asked.push_back(product);
    // Each query must name the runtime component and offer the 1024-character buffer.
    EXPECT_STREQ(component, "{AE393348-E564-4894-B8C5-EBBC5E72EFC6}");
    EXPECT_EQ(*size, 1024u);
    if (g_installer.answerFor != product)
        return static_cast<UINT>(-1);  // unknown
    lstrcpynA(path, g_installer.answer.c_str(), *size);
    // 3 is the locally installed state the code waits for.
    return 3;
}

TEST(AccessRuntimeLocation, AnyPositiveLanguageFirstAndQuestionMarkDrive)
{
    ScriptedComponentPath installer(ScriptedGetComponentPath);
    ASSERT_TRUE(installer.Installed());

    g_installer = ScriptedInstaller();
    g_installer.answerFor = "{90140000-001C-12345-0000-0000000FF1CE}";
    // 0x12345 is positive, so its five-digit code is asked first, and since it answers, it is the
    // only code asked.
    EXPECT_EQ(GetAccessRuntimeLocation(0x12345), "C:\\Program Files\\Runtime\\MSACCESS.EXE");
    EXPECT_EQ(g_installer.asked, Lines{g_installer.answerFor});

    g_installer = ScriptedInstaller();
    g_installer.answerFor = "{90140000-001C-7C04-0000-0000000FF1CE}";
    g_installer.answer = "D?\\A?B\\MSACCESS.EXE";
    // Every ? is replaced, not only the one after the drive letter.
    EXPECT_EQ(GetAccessRuntimeLocation(0), "D:\\A:B\\MSACCESS.EXE");
    // With 0 the preferred step is skipped, and 7C04 is sixth in the list, so six codes are asked.
    EXPECT_EQ(g_installer.asked.size(), 6u);
}

// Windows Installer missing, or too old to have the query.
struct MissingInstaller {
    // When true, NoMsiLibrary refuses msi.dll; otherwise the load goes through.
    bool noLibrary = false;
    // Every module passed to FreeLibrary while the hook is in place.
    std::vector<HMODULE> freed;
} g_missing;
decltype(&FreeLibrary) g_realFreeLibrary = nullptr;

HMODULE WINAPI NoMsiLibrary(LPCSTR name)
{
    if (g_missing.noLibrary && lstrcmpiA(name, "msi.dll") == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return g_realLoadLibraryA(name);
}

BOOL WINAPI SeenFreeLibrary(HMODULE module)
{
    g_missing.freed.push_back(module);
    return g_realFreeLibrary(module);
}

TEST(AccessRuntimeLocation, WithoutWindowsInstallerNothingIsAsked)
{
    ImportHook load("kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(NoMsiLibrary));
    ScriptedComponentPath lookUp(nullptr);
    ImportHook release("kernel32.dll", "FreeLibrary", reinterpret_cast<void*>(SeenFreeLibrary));
    ASSERT_TRUE(load.Installed());
    ASSERT_TRUE(lookUp.Installed());
    ASSERT_TRUE(release.Installed());
    g_realLoadLibraryA = load.Original<decltype(&LoadLibraryA)>();
    g_realFreeLibrary = release.Original<decltype(&FreeLibrary)>();

    // In the first case the library cannot be loaded; in the second it loads and the query is
    // looked up in it.
    for (bool noLibrary : {true, false}) {
        g_missing = MissingInstaller();
        g_missing.noLibrary = noLibrary;
        lookUp.ForgetLookUp();
        std::string path = "x";
        Lines lines = LoggedLines([&] { path = GetAccessRuntimeLocation(1033); });
        EXPECT_EQ(path, "") << noLibrary;
        // In both cases only the begin and end lines are logged, because the language steps run
        // only after a successful bind.
        EXPECT_EQ(lines, Concat({kBegin, EndLines("")})) << noLibrary;
        // A library that lacks the query is let go again.
        EXPECT_EQ(lookUp.LookedUpIn() == nullptr, noLibrary);
        // Only the loaded case frees anything, and it frees exactly the module the query was
        // looked up in.
        EXPECT_EQ(g_missing.freed, noLibrary ? std::vector<HMODULE>()
                                             : std::vector<HMODULE>{lookUp.LookedUpIn()});
    }
}

}  // namespace
