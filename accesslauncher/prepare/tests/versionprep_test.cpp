/*
 * Runs the version preparation inside the test process, with import hooks on MessageBoxA,
 * RegisterTypeLib and ShellExecuteExA. Through them the repair question is answered from g_answer,
 * registrations are counted and can be made to have no effect, and no program is started. The
 * fixture deletes every registry key the preparation writes, sets the common files folder and
 * copies an MSACC.OLB into a new temporary folder that serves as the Access folder. TearDown
 * deletes those keys again and resets the logging flag. One test runs in a child process so that
 * it can see a Windows 98 version report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/launcherlog.h"
#include "launchlog_fixture.h"
#include "importhook.h"
#include "prepare/registryrepair.h"
#include "prepare/versionprep.h"
#include "process.h"
#include "testregistry.h"
#include "registryview.h"
#include "standin_fixture.h"

namespace {

const char kCurVerKey[] = "Access.Application\\CurVer";
const char kLibraryKey[] = "TypeLib\\{4AFFC9A0-5F99-101B-AF4E-00AA003F0F07}";
const std::string kLibraryPathKey = std::string(kLibraryKey) + "\\9.0\\0\\win32";
const char kDdeKey[] = "Software\\Microsoft\\Office\\10.0\\Access\\Settings";

// What the preparation showed and started.
struct SeenBox {
    // The arguments of one MessageBoxA call, kept so the tests can compare the exact question
    // asked.
    std::string text, caption;
    HWND owner;
    UINT style;
};
// AnsweredMessageBox fills this list, and each case clears it before running.
std::vector<SeenBox> g_boxes;
// IDNO by default, so the repair is declined unless a case asks otherwise.
int g_answer = IDNO;
int g_registrations = 0;
// When false, the counted registration reports success without registering. The registered path
// then stays as it was, and the preparation sees the failure.
bool g_registrationTakesEffect = true;
// Set from the registration hook so the counted version can forward to the real function.
decltype(&RegisterTypeLib) g_realRegisterTypeLib = nullptr;

int WINAPI AnsweredMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    g_boxes.push_back({text, caption, owner, style});
    return g_answer;
}

HRESULT WINAPI CountedRegisterTypeLib(ITypeLib* library, OLECHAR* path, OLECHAR* helpFolder)
{
    ++g_registrations;
    if (!g_registrationTakesEffect)
        return S_OK;  // as when the write is silently redirected or refused
    return g_realRegisterTypeLib(library, path, helpFolder);
}

// Whatever the permissions program's start does, nothing is really started.
BOOL WINAPI RefusedShellExecuteEx(SHELLEXECUTEINFOA* info)
{
    // Reports a refused start with no process handle and ERROR_CANCELLED as the last error.
    info->hProcess = nullptr;
    SetLastError(ERROR_CANCELLED);
    return FALSE;
}

// Hooks for one in-process preparation.
struct PreparationHooks {
    PreparationHooks()
        : box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(AnsweredMessageBox)),
          registration("oleaut32.dll", "RegisterTypeLib",
                       reinterpret_cast<void*>(CountedRegisterTypeLib)),
          shell("shell32.dll", "ShellExecuteExA", reinterpret_cast<void*>(RefusedShellExecuteEx))
    {
        // The real function is fetched from the installed registration hook. The counters are
        // reset so that each PreparationHooks starts from zero.
        g_realRegisterTypeLib = registration.Original<decltype(&RegisterTypeLib)>();
        g_boxes.clear();
        g_registrations = 0;
    }
    ImportHook box, registration, shell;
};

// The title appears twice; with "Books" the text starts "Books has encountered an error writing to
// the registry."
std::string RepairText(const std::string& title)
{
    return title + " has encountered an error writing to the registry.\n\n" + title +
           " will not run properly until the registry permissions are reset.\n\n"
           "Do you want to repair the registry permissions now?";
}

void ExpectRepairOffered(const SeenBox& box, const std::string& title)
{
    EXPECT_EQ(box.text, RepairText(title));
    EXPECT_EQ(box.caption, "Registry Error");
    EXPECT_EQ(box.owner, nullptr);
    // The exact style value passed to MessageBoxA is pinned.
    EXPECT_EQ(box.style, 0x34u);
}

void ClearPreparedValues()
{
    DeleteRegKey(HKEY_CLASSES_ROOT, kCurVerKey);
    DeleteRegKey(HKEY_CLASSES_ROOT, kLibraryKey);
    DeleteRegKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\14.0\\Access\\Security");
    DeleteRegKey(HKEY_CURRENT_USER, kDdeKey);
    DeleteRegKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\14.0\\Common");
    DeleteRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Office\\Common");
    // The Installer component key is deleted in the view that InstallerDataView returns.
    DeleteRegKey(HKEY_LOCAL_MACHINE,
                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
                 "Components\\87FA5D886C9174D44BCEB5FA380DE229",
                 InstallerDataView());
}

class VersionPrepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPreparedValues();
        // PrepareVersion builds the engine path and the shared folder from this global. The tests
        // call the preparation directly, without the launch sequence that would fill it.
        lstrcpynA(g_commonFilesFolder, "C:\\Program Files\\Common Files", MAX_PATH);
        folder_ = MakeTempFolder("qmolb");
        // Failing here aborts the test, since the registration cases need MSACC.OLB present in the
        // folder.
        ASSERT_TRUE(CopyStandIn("MSACC.OLB", folder_, "MSACC.OLB"));
        library_ = folder_ + "\\MSACC.OLB";
        g_answer = IDNO;
        g_registrationTakesEffect = true;
    }
    void TearDown() override
    {
        ClearPreparedValues();
        RemoveFolderTree(folder_);
        // The logging flag is reset so later tests start without logging.
        g_loggingFlag = 0;
    }
    // The 2010 preparation for a command line without a database file.
    Lines Prepare2010(const std::string& title = "Books")
    {
        return LoggedLines([&] {
            // "/runtime /excl" names no database, so no trusted location is set. The 2010
            // preparation returns its CurVer text.
            EXPECT_EQ(PrepareForTargetVersion(2010, folder_, title, "/runtime /excl", 0, 0, ""),
                      "Access.Application.14");
        });
    }
    std::string folder_, library_;
};

TEST_F(VersionPrepTest, ObjectLibraryRegisteredOnceAndCaseIgnored)
{
    PreparationHooks hooks;
    ASSERT_TRUE(hooks.registration.Installed());
    Lines first = Prepare2010();
    // The current path is empty because SetUp deleted the TypeLib key. The registration then takes
    // effect, the re-read matches, and nothing more is logged.
    EXPECT_EQ(first, Lines({"2010 - current MSACCOLB Path is: ",
                            "2010 - need to set MSACCOLB Path to: " + library_}));
    EXPECT_EQ(g_registrations, 1);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kLibraryPathKey, ""), library_);

    // Registered in other letters: nothing to do. No database file: no
    // trusted location either.
    std::string other = library_;
    // The whole copy is uppercased in place, so it names the same file in other letters.
    CharUpperA(&other[0]);
    WriteRegText(HKEY_CLASSES_ROOT, kLibraryPathKey, "", other);
    // The case-insensitive comparison matches, so the preparation returns after its first log line
    // without registering again.
    EXPECT_EQ(Prepare2010(), Lines({"2010 - current MSACCOLB Path is: " + other}));
    EXPECT_EQ(g_registrations, 1);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_FALSE(
        RegKeyExists(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\14.0\\Access\\Security"));
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVerKey, ""), "Access.Application.14");
}

TEST_F(VersionPrepTest, RegistrationWithoutEffectOffersTheRepair)
{
    PreparationHooks hooks;
    ASSERT_TRUE(hooks.box.Installed());
    // The registration reports success but leaves "C:\\Old\\MSACC.OLB" registered, so all four
    // failure lines are logged.
    g_registrationTakesEffect = false;
    const Lines failed = {"2010 - current MSACCOLB Path is: C:\\Old\\MSACC.OLB",
                          "2010 - need to set MSACCOLB Path to: " + library_,
                          "2010 - error setting MSACCOLB Path to: " + library_,
                          "MSACCOLB Path still set to: C:\\Old\\MSACC.OLB"};
    // With IDNO there is one registration and nothing more. With IDYES the test expects a second
    // registration and two more lines, and the path stays old because registration still has no
    // effect.
    const struct {
        int answer;
        int registrations;
        Lines after;
    } cases[] = {
        {IDNO, 1, {}},
        {IDYES, 2,
         {"2010 - After RunAmbrelPermissions. Register MSACCOLB to: " + library_,
          "MSACCOLB Path now set to: C:\\Old\\MSACC.OLB"}},
    };
    for (const auto& c : cases) {
        // Each case restarts from the old registered path and empty counters.
        ClearPreparedValues();
        WriteRegText(HKEY_CLASSES_ROOT, kLibraryPathKey, "", "C:\\Old\\MSACC.OLB");
        g_boxes.clear();
        g_registrations = 0;
        g_answer = c.answer;
        EXPECT_EQ(Prepare2010(), Concat({failed, c.after})) << c.answer;
        EXPECT_EQ(g_registrations, c.registrations) << c.answer;
        // One question only: CurVer is written whatever the answer was.
        ASSERT_EQ(g_boxes.size(), 1u) << c.answer;
        ExpectRepairOffered(g_boxes[0], "Books");
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVerKey, ""), "Access.Application.14") << c.answer;
    }
}

// Run on a Wine that reports Windows 98: the failure is only logged.
QUILL_CHILD(ObjectLibraryOnWindows98)
{
    PreparationHooks hooks;
    g_registrationTakesEffect = false;
    g_answer = IDYES;
    lstrcpynA(g_commonFilesFolder, "C:\\Program Files\\Common Files", MAX_PATH);
    g_loggingFlag = 1;
    OpenLauncherLog("");
    // Logging is turned on and the log opened, so the parent can read the child's lines from the
    // log file.
    PrepareForTargetVersion(2010, argv[0], "Books", "", 0, 0, "");
    CloseLauncherLog();
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    // A result of 100 shows that the reported platform was not the 9x family, so the parent's
    // expectation of zero boxes fails instead of passing without meaning.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS)
        return 100;
    // The number of boxes shown becomes the exit code. It should be 0, because the 9x branch
    // returns before the repair is offered.
    return static_cast<int>(g_boxes.size());
}

TEST_F(VersionPrepTest, OnWindows98AFailedRegistrationIsOnlyLogged)
{
    // Written by the parent before the child starts, so the child sees an old path that differs
    // from the target.
    WriteRegText(HKEY_CLASSES_ROOT, kLibraryPathKey, "", "C:\\Old\\MSACC.OLB");
    DeleteLogFile();
    SetWineVersion("win98");
    int boxes = RunChild("ObjectLibraryOnWindows98", "\"" + folder_ + "\"");
    // The version report is reset so later tests run with the normal version.
    SetWineVersion(nullptr);
    EXPECT_EQ(boxes, 0);
    Lines lines = LogFileLines();
    DeleteLogFile();
    // At least six lines are needed for the slicing below. Only the lines between the first three
    // and the last three are compared.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.end() - 3),
              Lines({"2010 - current MSACCOLB Path is: C:\\Old\\MSACC.OLB",
                     "2010 - need to set MSACCOLB Path to: " + library_,
                     "2010 - error setting MSACCOLB Path to: " + library_,
                     "MSACCOLB Path still set to: C:\\Old\\MSACC.OLB"}));
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVerKey, ""), "Access.Application.14");
}

TEST_F(VersionPrepTest, CurVerCheck)
{
    PreparationHooks hooks;
    // Expectations per case: a matching value in other letters is left alone and nothing is asked.
    // A missing key leads to a question, and IDYES writes the expected text while IDNO leaves the
    // key absent. Another version's value leads to a question, and IDNO keeps it.
    const struct {
        const char* present;  // null: no key
        const char* title;
        int answer;
        bool asked;
        const char* after;
    } cases[] = {
        {"ACCESS.application.14", "Books", IDNO, false, "ACCESS.application.14"},
        {nullptr, "Books", IDYES, true, "Access.Application.14"},
        {nullptr, "", IDYES, true, "Access.Application.14"},
        {nullptr, "Books", IDNO, true, "(absent)"},
        {"Access.Application.12", "Books", IDNO, true, "Access.Application.12"},
    };
    for (const auto& c : cases) {
        DeleteRegKey(HKEY_CLASSES_ROOT, kCurVerKey);
        if (c.present)
            WriteRegText(HKEY_CLASSES_ROOT, kCurVerKey, "", c.present);
        g_boxes.clear();
        g_answer = c.answer;
        CheckAccessCurVer(c.title, "Access.Application.14");
        ASSERT_EQ(g_boxes.size(), c.asked ? 1u : 0u) << (c.present ? c.present : "no key");
        if (c.asked)
            ExpectRepairOffered(g_boxes[0], *c.title ? c.title : "The application");
        EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, kCurVerKey, ""), c.after);
    }
}

TEST_F(VersionPrepTest, OnlyTheVersion10MdbClassAnswersDde)
{
    PreparationHooks hooks;
    const struct {
        const char* mdbClass;
        // The comparison is exact: lowercase text, another version and an empty class all give 1.
        long long ignore;
    } cases[] = {{"Access.Application.10", 0},
                 {"access.application.10", 1},
                 {"Access.Application.14", 1},
                 {"", 1}};
    for (const auto& c : cases) {
        // No clearing happens between cases, but the value is written on every call, so each case
        // overwrites the one before.
        PrepareForTargetVersion(2010, folder_, "Books", "", 0, 0, c.mdbClass);
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, kDdeKey, "Ignore DDE Requests"), c.ignore)
            << c.mdbClass;
    }
}

}  // namespace
