// The Email export of the built library against real queue files, the real
// registry and the stand-in mail-submission library. Message boxes, pauses,
// timers, the connectivity probe and the library loads are seen and steered
// through the library's import table.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "configuredrelays.h"
#include "importhook.h"
#include "mailconfig.h"
#include "mailstub.h"
#include "process.h"
#include "support/settingswriter.h"

namespace {

// Without a window manager Wine waits two seconds for each closed dialog to
// be withdrawn; unmanaged windows close at once. Set before this process
// makes its first window, for this test program only.
struct UnmanagedWindows {
    // Runs during static initialisation, before the test runner creates any window. It writes the
    // per-program X11 driver setting for this executable only. A failure to open the key is
    // ignored: the tests still run, and only closing dialogs gets slower.
    UnmanagedWindows()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER,
                            "Software\\Wine\\AppDefaults\\support_mail_test.exe\\X11 Driver", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            // The length 2 counts "N" together with its terminating null, which a REG_SZ value
            // includes.
            RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
            RegCloseKey(key);
        }
    }
} g_unmanagedWindows;

// Every message box the library shows is expected to carry exactly this caption, compared
// character for character.
const char kCaption[] = "Quillmark Rivavuze Error";
// This is the bare file name the library loads. The load counter matches it exactly and
// case-sensitively, while the release counter matches it case-insensitively against the file part
// of the module's path.
const char kSmtpLibrary[] = "QuillmarkSMTP32.dll";

// One record for each MessageBoxA call the library makes. The owner lets tests tell boxes parented
// to the progress dialog from boxes shown with no owner.
struct ShownBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// One record for each Sleep call the library makes. The status text is read at the moment of the
// call, so a test can see which outcome the pause followed.
struct Pause {
    DWORD ms;
    std::string dialogText;  // the dialog's status line during the pause
};

// What the hooks saw, and how they answer.
struct Recorder {
    std::vector<ShownBox> boxes;
    std::vector<Pause> pauses;
    std::vector<UINT> timerRequests;
    std::vector<std::string> probes;
    std::vector<DWORD> probeFlags;
    int libraryLoads = 0;
    int libraryFrees = 0;
    // Overwritten by every SetTimer call, so it holds the window of the latest timer. DialogStatus
    // reads from it, and tests compare box owners against it.
    HWND dialog = nullptr;

    // Returned by the connectivity hook. Setting it to FALSE steers the library into its
    // not-connected replies without touching the network.
    BOOL online = TRUE;
    // Replaces any 100 ms timer request. A large value such as 60000 keeps the start timer from
    // firing, so a cancel or a time-out can happen first.
    UINT startMs = 1;        // instead of 100
    // Replaces any 30000 ms timer request. A value of 1 makes the time-out fire before the start
    // timer, and 50 makes it fire during a slow send.
    UINT timeoutMs = 30000;  // instead of 30000
    // Called only for the 100 ms request and only after the real timer exists, so posted messages
    // reach a live dialog.
    std::function<void(HWND)> onDialog;  // when the start timer is set
    // Runs inside the hooked Sleep, while the dialog is still open, so a test can inspect the
    // state in the middle of a run.
    std::function<void()> onPause;
};
// The hooks are plain functions, so they reach the current fixture's recorder through this
// pointer. SetUp sets it and TearDown clears it.
Recorder* g_recorder = nullptr;

typedef UINT_PTR(WINAPI* SetTimerFunction)(HWND, UINT_PTR, UINT, TIMERPROC);
typedef HMODULE(WINAPI* LoadLibraryFunction)(LPCSTR);
typedef BOOL(WINAPI* FreeLibraryFunction)(HMODULE);
// These hold the real functions returned by ImportHook::Original. The wrappers forward to them
// after recording.
SetTimerFunction g_setTimer = nullptr;
LoadLibraryFunction g_loadLibrary = nullptr;
FreeLibraryFunction g_freeLibrary = nullptr;

// Reads control 1012 of the recorded dialog. It returns an empty string when no dialog has been
// recorded or the window is already gone, and text longer than 511 characters is cut short.
std::string DialogStatus(HWND dialog)
{
    char text[512] = "";
    if (dialog != nullptr && IsWindow(dialog))
        GetDlgItemTextA(dialog, 1012, text, sizeof text);
    return text;
}

// Returns IDOK at once, so no modal box can block a run. A null text or caption is recorded as an
// empty string.
int WINAPI FakeMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    g_recorder->boxes.push_back({owner, text ? text : "", caption ? caption : "", type});
    return IDOK;
}

// Never actually waits, so the 1000 ms and 4000 ms pauses the tests check cost no time. It records
// the requested length and the dialog's status text, then runs onPause.
void WINAPI FakeSleep(DWORD ms)
{
    g_recorder->pauses.push_back({ms, DialogStatus(g_recorder->dialog)});
    if (g_recorder->onPause)
        g_recorder->onPause();
}

// Records the requested length before shortening it, so tests can still check the library's own
// values. For example, a request of 100 with startMs 1 arms a 1 ms timer, and a request of 30000
// with timeoutMs 50 arms a 50 ms timer; any other length passes through unchanged.
UINT_PTR WINAPI FakeSetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc)
{
    Recorder& r = *g_recorder;
    r.timerRequests.push_back(ms);
    r.dialog = window;
    // Only the two exact values 100 and 30000 are shortened.
    UINT shortened = ms == 100 ? r.startMs : ms == 30000 ? r.timeoutMs : ms;
    UINT_PTR result = g_setTimer(window, id, shortened, proc);
    // Called after the real timer is armed, so both timers are pending when the hook posts or
    // calls into the dialog.
    if (ms == 100 && r.onDialog)
        r.onDialog(window);
    return result;
}

// Records the URL and flags of every probe and answers with the scripted state. The third argument
// is ignored.
BOOL WINAPI FakeCheckConnection(LPCSTR url, DWORD flags, DWORD)
{
    g_recorder->probes.push_back(url ? url : "");
    g_recorder->probeFlags.push_back(flags);
    return g_recorder->online;
}

// Counts only exact-case loads by the bare name; a load by full path or in another letter case is
// not counted. The call is then forwarded to the real function.
HMODULE WINAPI CountingLoadLibrary(LPCSTR name)
{
    if (name != nullptr && std::strcmp(name, kSmtpLibrary) == 0)
        ++g_recorder->libraryLoads;
    return g_loadLibrary(name);
}

// The path is read before forwarding, because after the last release the handle no longer names a
// module.
BOOL WINAPI CountingFreeLibrary(HMODULE module)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof path);
    const char* name = std::strrchr(path, '\\');
    // A module whose path has no backslash is never counted.
    if (name != nullptr && lstrcmpiA(name + 1, kSmtpLibrary) == 0)
        ++g_recorder->libraryFrees;
    return g_freeLibrary(module);
}

// Anything with attributes counts as existing, including a folder.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A valid queue file: description line, headers, body.
std::string QueueText(const std::string& description, const std::string& to = "<to@example.test>")
{
    // The layout is: description line, CR LF, From, To, Subject, a blank line, then the body. For
    // example, "Invoice 12 to Smith" is 19 characters, so the description and its CR LF take 21
    // characters, and substr(21) is the part handed on.
    return description + "\r\nFrom: Books <books@example.test>\r\nTo: " + to +
           "\r\nSubject: Invoice\r\n\r\nPlease find attached.\r\n";
}

// The full text of the box for a rejected or unopenable file: a fixed preamble, a blank line,
// "Reason:", a blank line, then the reason.
std::string Rejected(const std::string& reason)
{
    return "Could not send email.  You will need to fix the problem and send it again.\n\n"
           "Reason:\n\n" +
           reason;
}

// The path is inserted exactly as the library reports it, which for a folder pattern is the
// pattern itself.
std::string CouldNotDelete(const std::string& path)
{
    return "Could not delete " + path +
           ".\n\nPlease delete the file manually otherwise it will be emailed again.  If "
           "Windows won't let you delete it then re-start your PC and try again.";
}

// Expected both after a failed send and after a time-out, whenever the probe answers offline.
const char kNotConnected[] =
    "Email could not be sent because you are not connected to the internet!";

// Each test loads the library fresh, hooks its imports, writes the SMTP settings, makes an empty
// queue folder and loads the full mail stub with a cleared state. TearDown undoes these steps in
// reverse.
class EmailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set first, so the hooks installed below can record from their very first call.
        g_recorder = &recorder_;
        library_ = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
        ASSERT_NE(library_, nullptr);
        email_ = reinterpret_cast<EmailFunction>(GetProcAddress(library_, "Email"));
        ASSERT_NE(email_, nullptr);

        // Only entries in the library's import table are replaced. Calls made by the test program
        // itself still reach the real functions.
        Hook("user32.dll", "MessageBoxA", reinterpret_cast<void*>(FakeMessageBox));
        Hook("kernel32.dll", "Sleep", reinterpret_cast<void*>(FakeSleep));
        g_setTimer = Hook("user32.dll", "SetTimer", reinterpret_cast<void*>(FakeSetTimer))
                         ->Original<SetTimerFunction>();
        Hook("wininet.dll", "InternetCheckConnectionA",
             reinterpret_cast<void*>(FakeCheckConnection));
        g_loadLibrary = Hook("kernel32.dll", "LoadLibraryA",
                             reinterpret_cast<void*>(CountingLoadLibrary))
                            ->Original<LoadLibraryFunction>();
        g_freeLibrary = Hook("kernel32.dll", "FreeLibrary",
                             reinterpret_cast<void*>(CountingFreeLibrary))
                            ->Original<FreeLibraryFunction>();

        // The settings read on each run. The first test compares the stub's recorded call against
        // these values, including a password with a space, port 587 and security 2.
        ASSERT_EQ(WriteSetting(kSettingSMTPServer, "smtp.books.test", 1), 1);
        ASSERT_EQ(WriteSetting(kSettingSMTPUsername, "clerk", 1), 1);
        ASSERT_EQ(WriteSetting(kSettingSMTPPassword, "pa55 word", 1), 1);
        ASSERT_EQ(WriteSetting(kSettingSMTPPort, "587", 1), 1);
        ASSERT_EQ(WriteSetting(kSettingSMTPSecurity, "2", 1), 1);

        // The queue must be named Email under base_; the test of argument handling relies on that
        // folder name.
        base_ = MakeTempFolder("qmmail");
        queue_ = base_ + "\\Email";
        ASSERT_TRUE(CreateDirectoryA(queue_.c_str(), nullptr));
        UseStub(MAILSTUB_FULL_DIR);
    }

    // The hooks are destroyed while the library they patched is still loaded, and only then is
    // that library released.
    void TearDown() override
    {
        if (stub_ != nullptr)
            FreeLibrary(stub_);
        SetDllDirectoryA(nullptr);
        hooks_.clear();
        FreeLibrary(library_);
        RemoveFolderTree(base_);
        g_recorder = nullptr;
    }

    // The fixture owns the hook for the rest of the test. An uninstalled hook fails the test with
    // the function's name but is still returned, so callers can go on to fetch the original.
    ImportHook* Hook(const char* dll, const char* function, void* replacement)
    {
        hooks_.emplace_back(new ImportHook(dll, function, replacement, library_));
        EXPECT_TRUE(hooks_.back()->Installed()) << function;
        return hooks_.back().get();
    }

    // The library is found by name through the DLL directory; the test keeps
    // the full stand-in loaded so that its script and record outlive each
    // load and release by the library under test.
    void UseStub(const char* unixFolder)
    {
        // The previous stub is released before the search path changes, so each case starts from a
        // single known copy.
        if (stub_ != nullptr)
            FreeLibrary(stub_);
        stub_ = nullptr;
        stubState_ = nullptr;
        std::string folder = unixFolder ? WinPath(unixFolder) : base_;
        SetDllDirectoryA(folder.c_str());
        if (unixFolder == nullptr || std::string(unixFolder) != MAILSTUB_FULL_DIR)
            return;
        // Loaded by full path, so the library's later load by bare name finds this module already
        // loaded and shares its state.
        stub_ = LoadLibraryA((folder + "\\" + kSmtpLibrary).c_str());
        ASSERT_NE(stub_, nullptr);
        auto state = reinterpret_cast<MailStubStateFunction>(GetProcAddress(stub_, "MailStub_State"));
        ASSERT_NE(state, nullptr);
        stubState_ = state();
        // Clears every answer, every recorded call and the log path, so nothing carries over from
        // an earlier test.
        std::memset(stubState_, 0, sizeof *stubState_);
    }

    // Scripts the reply to call number index. The status is cut to fit its buffer by lstrcpynA.
    // answerCount only ever grows to cover the highest index set; for example, Answer(0) then
    // Answer(1) gives a count of 2.
    void Answer(int index, const char* status, int result, DWORD delayMs = 0, BOOL pump = FALSE)
    {
        MailStubAnswer& a = stubState_->answers[index];
        lstrcpynA(a.status, status, sizeof a.status);
        a.result = result;
        a.delayMs = delayMs;
        a.pumpMessages = pump;
        if (stubState_->answerCount < index + 1)
            stubState_->answerCount = index + 1;
    }

    // Returns 0 when no state is loaded, which is the case for the missing-library and no-entry
    // folders.
    int Calls() const { return stubState_ ? stubState_->callCount : 0; }
    // There is no bounds check, so i must be below Calls().
    const MailStubCall& Call(int i) const { return stubState_->calls[i]; }

    // Overwrites any file of the same name and returns the full path, which box texts are then
    // built from.
    std::string Queued(const std::string& name, const std::string& text)
    {
        std::string path = queue_ + "\\" + name;
        EXPECT_TRUE(WriteWholeFile(path, text));
        return path;
    }

    // Keeps only the lengths, in call order, so they can be compared against a literal list.
    std::vector<DWORD> PauseLengths() const
    {
        std::vector<DWORD> lengths;
        for (const Pause& p : recorder_.pauses)
            lengths.push_back(p.ms);
        return lengths;
    }

    int Email(const std::string& argument) { return email_(argument.c_str()); }
    // Only .txt files in the queue match this pattern; other extensions are skipped.
    std::string Folder() const { return queue_ + "\\*.txt"; }

    typedef int(WINAPI* EmailFunction)(const char*);
    Recorder recorder_;
    HMODULE library_ = nullptr;
    HMODULE stub_ = nullptr;
    MailStubState* stubState_ = nullptr;
    EmailFunction email_ = nullptr;
    // The hooks are held by pointer, so the raw pointers handed out by Hook stay valid as the
    // vector grows.
    std::vector<std::unique_ptr<ImportHook>> hooks_;
    std::string base_;
    std::string queue_;
};

TEST_F(EmailTest, SentMessageLeavesTheQueueBeforeTheDialogCloses)
{
    std::string file = Queued("a.txt", QueueText("Invoice 12 to Smith"));
    Answer(0, "250 Message accepted", 1);
    bool presentDuringPause = true;
    // The pause comes after the accept while the dialog is still open, so a false result here
    // shows the file was deleted before the dialog closed.
    recorder_.onPause = [&] { presentDuringPause = FileExists(file); };

    EXPECT_EQ(Email(Folder()), 0);

    ASSERT_EQ(Calls(), 1);
    const MailStubCall& call = Call(0);
    // The description line is shown and not handed on.
    EXPECT_EQ(std::string(call.message), QueueText("Invoice 12 to Smith").substr(21));
    EXPECT_STREQ(call.server, "smtp.books.test");
    EXPECT_STREQ(call.userName, "clerk");
    EXPECT_STREQ(call.password, "pa55 word");
    EXPECT_EQ(call.port, 587);
    EXPECT_EQ(call.security, 2);

    // The dialog must be present in the library as resource 101 in US English. The figures the
    // stub measured from it are checked below.
    EXPECT_NE(FindResourceExA(library_, RT_DIALOG, MAKEINTRESOURCEA(101),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
              nullptr);
    ASSERT_TRUE(call.dialogFound);
    EXPECT_STREQ(call.caption, "Sending Email");
    EXPECT_STREQ(call.statusText, "Sending: Invoice 12 to Smith");
    EXPECT_STREQ(call.buttonText, "&Cancel");
    EXPECT_EQ(call.statusFontWeight, 700);
    EXPECT_TRUE(call.hasBigIcon);
    EXPECT_EQ(call.clientRect.right, call.expectedClientRect.right);
    EXPECT_EQ(call.clientRect.bottom, call.expectedClientRect.bottom);

    // Recorded before shortening: the time-out timer is requested first, then the start timer.
    EXPECT_EQ(recorder_.timerRequests, (std::vector<UINT>{30000, 100}));
    ASSERT_EQ(recorder_.pauses.size(), 1u);
    EXPECT_EQ(recorder_.pauses[0].ms, 1000u);
    EXPECT_EQ(recorder_.pauses[0].dialogText, "250 Message accepted");
    EXPECT_FALSE(presentDuringPause);
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(recorder_.boxes.empty());
    // One load and one release of the mail library for the one message.
    EXPECT_EQ(recorder_.libraryLoads, 1);
    EXPECT_EQ(recorder_.libraryFrees, 1);
}

TEST_F(EmailTest, RejectedFilesAreReportedAndDeleted)
{
    const struct {
        const char* name;
        std::string text;
        const char* reason;  // %s stands for the path
    } cases[] = {
        {"empty", "", "%s is missing all details. You may need to delete this file manually."},
        {"short recipient", QueueText("d", "<ab>"), "Missing a To Email Address in %s."},
        {"no To", "d\r\nFrom: <books@example.test>\r\nSubject: s\r\n\r\nb",
         "Missing a To Email Address in %s."},
        {"no From", "d\r\nTo: <to@example.test>\r\nSubject: s\r\n\r\nb",
         "Missing a From Email Address in %s"},
        {"no bracket after From", "d\r\nTo: <to@example.test>\r\nFrom: books@example.test\r\n",
         "Missing a From Email Address in %s"},
    };
    // Every case reuses bad.txt. Each rejected file is deleted, so Queued creates it anew each
    // time, and each run returns 1.
    for (const auto& c : cases) {
        recorder_.boxes.clear();
        std::string file = Queued("bad.txt", c.text);
        EXPECT_EQ(Email(Folder()), 1) << c.name;
        std::string reason = c.reason;
        // The first %s is replaced with the full path, so the reason matches the path the library
        // read.
        reason.replace(reason.find("%s"), 2, file);
        ASSERT_EQ(recorder_.boxes.size(), 1u) << c.name;
        EXPECT_EQ(recorder_.boxes[0].text, Rejected(reason)) << c.name;
        EXPECT_EQ(recorder_.boxes[0].caption, kCaption);
        EXPECT_EQ(recorder_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        // No owner is given: these boxes come before any dialog exists, which the empty timer list
        // below confirms.
        EXPECT_EQ(recorder_.boxes[0].owner, nullptr);
        EXPECT_FALSE(FileExists(file)) << c.name;
    }
    EXPECT_EQ(Calls(), 0);
    EXPECT_TRUE(recorder_.timerRequests.empty());
}

TEST_F(EmailTest, EmptyQueueAndMissingServer)
{
    // An empty queue returns 1 silently: no box and no dialog.
    EXPECT_EQ(Email(Folder()), 1);
    EXPECT_TRUE(recorder_.boxes.empty());
    EXPECT_TRUE(recorder_.timerRequests.empty());

    std::string file = Queued("a.txt", QueueText("d"));
    // With the server setting removed, a valid file is kept, a box explains why, and nothing is
    // handed on.
    ASSERT_EQ(RemoveSetting(kSettingSMTPServer), 1);
    EXPECT_EQ(Email(Folder()), 1);
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0].text, "Please setup your SMTP Server in Quillmark Rivavuze.");
    EXPECT_EQ(recorder_.boxes[0].caption, kCaption);
    EXPECT_EQ(recorder_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(Calls(), 0);
}

TEST_F(EmailTest, DescriptionLineAndSender)
{
    const std::string headers =
        "From: Books <books@example.test>\r\nTo: <to@example.test>\r\nSubject: s\r\n\r\nBody";
    // Only the first 253 characters of a longer line are shown, so the status reads "Sending: " (9
    // characters) plus 253, which is 262 in all.
    const std::string longLine(300, 'x');
    const struct {
        const char* name;
        std::string text;
        std::string shown;
        std::string handedOn;
    } cases[] = {
        {"CR LF", "Invoice 12\r\n" + headers, "Sending: Invoice 12", headers},
        {"LF alone", "Invoice 12\n" + headers, "Sending: Invoice 12", headers},
        {"300 characters", longLine + "\r\n" + headers, "Sending: " + longLine.substr(0, 253),
         headers},
        {"Subject first", "Subject: s\r\nFrom: <books@example.test>\r\nTo: <to@example.test>\r\n",
         "Sending Email",
         "Subject: s\r\nFrom: <books@example.test>\r\nTo: <to@example.test>\r\n"},
        {"From line as description", headers, "Sending: From: Books <books@example.test>",
         headers.substr(34)},
        // A sender without brackets is taken from the next bracketed address.
        {"bare sender", "From: books@example.test\r\nTo: <to@example.test>\r\nSubject: s\r\n",
         "Sending: From: books@example.test", "To: <to@example.test>\r\nSubject: s\r\n"},
    };
    // Each case passes the single file path, not a pattern. The state is cleared first, so Call(0)
    // always belongs to this case.
    for (const auto& c : cases) {
        std::memset(stubState_, 0, sizeof *stubState_);
        std::string file = Queued("m.txt", c.text);
        EXPECT_EQ(Email(file), 0) << c.name;
        ASSERT_EQ(Calls(), 1) << c.name;
        EXPECT_EQ(std::string(Call(0).statusText), c.shown) << c.name;
        EXPECT_EQ(std::string(Call(0).message), c.handedOn) << c.name;
        EXPECT_FALSE(FileExists(file)) << c.name;
    }
    EXPECT_TRUE(recorder_.boxes.empty());
}

TEST_F(EmailTest, ArgumentSelectsTheFiles)
{
    // A folder pattern: each file is the folder, "\Email\" and its name.
    std::string first = Queued("one.txt", QueueText("one"));
    std::string second = Queued("two.txt", QueueText("two"));
    // The .msg file does not match *.txt and is never handed on.
    Queued("skip.msg", QueueText("not a queue file"));
    EXPECT_EQ(Email(Folder()), 0);
    EXPECT_EQ(Calls(), 2);
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(second));

    // "email" in lower case is no folder pattern: the argument itself is the
    // path of every match, which cannot be opened; the files stay.
    first = Queued("one.txt", QueueText("one"));
    second = Queued("two.txt", QueueText("two"));
    // The same folder named in lower case.
    std::string lower = base_ + "\\email\\*.txt";
    EXPECT_EQ(Email(lower), 1);
    EXPECT_EQ(Calls(), 2);
    // Two boxes for each matched file, both naming the pattern rather than the file: "Can't open",
    // then "Could not delete". Calls stays at 2 from the earlier walk.
    ASSERT_EQ(recorder_.boxes.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder_.boxes[2 * i].text,
                  Rejected("Can't open " + lower + ". You may need to delete this file manually."));
        EXPECT_EQ(recorder_.boxes[2 * i + 1].text, CouldNotDelete(lower));
    }
    EXPECT_TRUE(FileExists(first));
    EXPECT_TRUE(FileExists(second));

    // One named file: only that one.
    EXPECT_EQ(Email(first), 0);
    EXPECT_EQ(Calls(), 3);
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second));

    // No argument: the folder from the settings, InstallDir before InstallPath.
    ASSERT_EQ(WriteSetting(kSettingInstallDir, (base_ + "\\").c_str(), 1), 1);
    EXPECT_EQ(Email(""), 0);
    EXPECT_EQ(Calls(), 4);
    EXPECT_FALSE(FileExists(second));

    second = Queued("two.txt", QueueText("two"));
    ASSERT_EQ(RemoveSetting(kSettingInstallDir), 1);
    ASSERT_EQ(WriteSetting(kSettingInstallPath, base_.c_str(), 1), 1);
    EXPECT_EQ(Email(""), 0);
    EXPECT_EQ(Calls(), 5);
    EXPECT_FALSE(FileExists(second));
    // The result is ignored because this is cleanup only.
    RemoveSetting(kSettingInstallPath);
}

TEST_F(EmailTest, FailureStopsTheWalkAndKeepsTheFile)
{
    // An exact "Unable to determine remote server" status returns 22 when online, or 3 with the
    // not-connected box when offline. The exact SSL and login statuses return 23 and 24 without a
    // box. Any variant, such as one with a trailing period or in lower case, returns 30 like any
    // other status.
    const struct {
        const char* status;
        BOOL online;
        int result;
        const char* box;  // null: none
    } cases[] = {
        {"Error: Unable to determine remote server", TRUE, 22,
         "Error Connecting\n\n   1). Check that the SMTP server is correct.\n   2). Your ISP "
         "might be having problems, try sending again later."},
        {"Error: Unable to determine remote server", FALSE, 3, kNotConnected},
        {"Error: SSL problem", TRUE, 23, nullptr},
        {"Error: Bad login or password", TRUE, 24, nullptr},
        {"Error: SSL problem.", TRUE, 30, nullptr},
        {"error: bad login or password", TRUE, 30, nullptr},
        {"451 Try later", TRUE, 30, nullptr},
    };
    for (const auto& c : cases) {
        std::memset(stubState_, 0, sizeof *stubState_);
        recorder_.boxes.clear();
        recorder_.pauses.clear();
        recorder_.probes.clear();
        recorder_.online = c.online;
        std::string a = Queued("a.txt", QueueText("a"));
        std::string b = Queued("b.txt", QueueText("b"));
        // Only answer 0 is scripted, with result 0, so the very first file handed on fails.
        Answer(0, c.status, 0);

        EXPECT_EQ(Email(Folder()), c.result) << c.status;
        EXPECT_EQ(Calls(), 1) << c.status;  // the walk stops after a failure
        EXPECT_TRUE(FileExists(a) && FileExists(b)) << c.status;
        ASSERT_EQ(recorder_.pauses.size(), 1u);
        // A failure is followed by a 4000 ms pause showing the failure status.
        EXPECT_EQ(recorder_.pauses[0].ms, 4000u);
        EXPECT_EQ(recorder_.pauses[0].dialogText, c.status);
        if (c.box == nullptr) {
            EXPECT_TRUE(recorder_.boxes.empty()) << c.status;
        } else {
            ASSERT_EQ(recorder_.boxes.size(), 1u) << c.status;
            EXPECT_EQ(recorder_.boxes[0].text, c.box);
            // Boxes after a failure are parented to the dialog. The probe runs exactly once, with
            // kProbeSite and FLAG_ICC_FORCE_CONNECTION.
            EXPECT_EQ(recorder_.boxes[0].owner, recorder_.dialog);
            EXPECT_EQ(recorder_.boxes[0].caption, kCaption);
            EXPECT_EQ(recorder_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
            ASSERT_EQ(recorder_.probes.size(), 1u);
            EXPECT_EQ(recorder_.probes[0], kProbeSite);
            EXPECT_EQ(recorder_.probeFlags[0], static_cast<DWORD>(FLAG_ICC_FORCE_CONNECTION));
        }
        // Both files are removed, so the next case starts with the same two.
        DeleteFileA(a.c_str());
        DeleteFileA(b.c_str());
    }
}

TEST_F(EmailTest, SecondFileFailingOnSslKeepsOnlyIt)
{
    Queued("a.txt", QueueText("a"));
    Queued("b.txt", QueueText("b"));
    Answer(0, "250 OK", 1);
    Answer(1, "Error: SSL problem", 0);
    // The first file is accepted and the second fails on SSL, so the run returns 23.
    EXPECT_EQ(Email(Folder()), 23);
    ASSERT_EQ(Calls(), 2);
    // Whatever order the folder gives, the second one handed on stays.
    bool aLeft = FileExists(queue_ + "\\a.txt");
    bool bLeft = FileExists(queue_ + "\\b.txt");
    // Exactly one of the two files is left, and it must be the one in the second call.
    EXPECT_NE(aLeft, bLeft);
    EXPECT_STREQ(Call(1).statusText, aLeft ? "Sending: a" : "Sending: b");
    // A 1000 ms pause after the accepted file, then a 4000 ms pause after the failure.
    EXPECT_EQ(PauseLengths(), (std::vector<DWORD>{1000, 4000}));
}

TEST_F(EmailTest, SentFileAndFileWithoutRecipientReturnsSent)
{
    Queued("a.txt", QueueText("a"));
    Queued("b.txt", "d\r\nFrom: <books@example.test>\r\nSubject: s\r\n\r\nb");
    // The run still returns 0 after one file was sent, even though the other was rejected and
    // deleted with a box.
    EXPECT_EQ(Email(Folder()), 0);
    EXPECT_EQ(Calls(), 1);
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0].text,
              Rejected("Missing a To Email Address in " + queue_ + "\\b.txt."));
    EXPECT_FALSE(FileExists(queue_ + "\\a.txt"));
    EXPECT_FALSE(FileExists(queue_ + "\\b.txt"));
}

// Every open of the queue file fails with the scripted error.
DWORD g_openError = 0;
// Counts attempts to open any path containing held.txt.
int g_opensOfQueueFile = 0;
decltype(&CreateFileA) g_realCreateFile = nullptr;

// Any path containing "held.txt" fails with the scripted last error. Every other open goes to the
// real function.
HANDLE WINAPI QueueFileOpenFails(LPCSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE templateFile)
{
    if (std::strstr(name, "held.txt") != nullptr) {
        ++g_opensOfQueueFile;
        SetLastError(g_openError);
        return INVALID_HANDLE_VALUE;
    }
    return g_realCreateFile(name, access, share, security, disposition, flags, templateFile);
}

// The held file's reads fail as those of a file with locked bytes do (Wine
// does not enforce byte-range locks on reads). It is the one with this size.
const DWORD kHeldSize = 333;
decltype(&ReadFile) g_realReadFile = nullptr;

BOOL WINAPI HeldFileIsLocked(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got,
                             LPOVERLAPPED overlapped)
{
    // The held file is recognised by its size alone, so the test pads it to exactly kHeldSize
    // bytes and gives no other file that size.
    if (GetFileSize(file, nullptr) == kHeldSize) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
    }
    return g_realReadFile(file, buffer, size, got, overlapped);
}

// In every case the other file is still sent and the run returns 0. Only ERROR_ACCESS_DENIED
// produces a "Can't open" box and deletes the file; every other case keeps it silently for a later
// run.
TEST_F(EmailTest, OpenFailures)
{
    const struct {
        DWORD error;    // of the open; 0: the read fails with a lock violation
        bool reported;  // "Can't open", then deleted by name
    } cases[] = {
        {ERROR_SHARING_VIOLATION, false},  // in use: for a later run
        {ERROR_LOCK_VIOLATION, false},
        {0, false},
        {ERROR_FILE_NOT_FOUND, false},  // another walker sent it
        {ERROR_ACCESS_DENIED, true},
    };
    // These two hooks belong to this test only and are removed in TearDown.
    g_realCreateFile =
        Hook("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(QueueFileOpenFails))
            ->Original<decltype(&CreateFileA)>();
    g_realReadFile = Hook("kernel32.dll", "ReadFile", reinterpret_cast<void*>(HeldFileIsLocked))
                         ->Original<decltype(&ReadFile)>();
    for (const auto& c : cases) {
        recorder_.boxes.clear();
        std::string text = QueueText("held");
        // A zero error uses locked.txt, which opens normally and then fails on its read through
        // the size hook. The file is padded with x up to 333 bytes; the text is shorter, so the
        // unsigned subtraction does not wrap.
        std::string held = Queued(c.error ? "held.txt" : "locked.txt",
                                  text + std::string(kHeldSize - text.size(), 'x'));
        std::string other = Queued("other.txt", QueueText("other"));
        g_openError = c.error;
        g_opensOfQueueFile = 0;
        std::memset(stubState_, 0, sizeof *stubState_);

        EXPECT_EQ(Email(Folder()), 0) << c.error;
        EXPECT_EQ(Calls(), 1) << c.error;  // the walk went on
        EXPECT_FALSE(FileExists(other));
        // In the lock case no file is named held.txt, so the count may stay at zero.
        EXPECT_GE(g_opensOfQueueFile, c.error ? 1 : 0);
        if (c.reported) {
            ASSERT_EQ(recorder_.boxes.size(), 1u);
            EXPECT_EQ(recorder_.boxes[0].text,
                      Rejected("Can't open " + held + ". You may need to delete this file manually."));
            EXPECT_FALSE(FileExists(held));
        } else {
            EXPECT_TRUE(recorder_.boxes.empty()) << c.error;
            EXPECT_TRUE(FileExists(held)) << c.error;
        }
        // This delete goes through the test program's own import, not the hooked one.
        DeleteFileA(held.c_str());
    }
}

// Reports a size smaller than the file's, as a file that grew after the size
// was taken would.
DWORD WINAPI SizeShortBy40(HANDLE file, LPDWORD high)
{
    // Sizes of 40 or less are passed through unchanged.
    DWORD size = GetFileSize(file, high);
    return size > 40 ? size - 40 : size;
}

TEST_F(EmailTest, ReadTakesNoMoreThanTheSizeTakenAtTheOpen)
{
    // The file is 303 bytes: 103 of queue text plus 200 z.
    std::string text = QueueText("d", "<to@example.test>") + std::string(200, 'z');
    Queued("a.txt", text);
    Hook("kernel32.dll", "GetFileSize", reinterpret_cast<void*>(SizeShortBy40));
    EXPECT_EQ(Email(Folder()), 0);
    ASSERT_EQ(Calls(), 1);
    // With a reported size of 263, the 3-byte description "d" plus CR LF is dropped, leaving 260
    // characters handed on. The last 40 bytes are never read.
    EXPECT_EQ(std::string(Call(0).message), text.substr(3, text.size() - 40 - 3));
    // The whole process heap is checked once the run has finished.
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// Command line of this test program run as one of its child routines.
std::string ChildCommand(const char* name, const std::string& args)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    // Quoted program path, then --child, the routine's name and its arguments.
    return std::string("\"") + self + "\" --child " + name + " " + args;
}

// Rejoins the arguments from index from with single spaces, so a path that was split at spaces
// comes back whole.
std::string JoinArgs(int argc, char** argv, int from)
{
    std::string joined;
    for (int i = from; i < argc; ++i)
        joined += (i > from ? " " : "") + std::string(argv[i]);
    return joined;
}

// Holds a file open for writing as another program would, with delete sharing
// when argv[0] is "writedelete", from the event argv[1] + "ready" until
// argv[1] + "go".
QUILL_CHILD(HoldFile)
{
    // Fewer than three arguments gives exit code 100, a failed open gives 101, and a missing event
    // gives 103.
    if (argc < 3)
        return 100;
    std::string mode = argv[0];
    std::string events = argv[1];
    std::string path = JoinArgs(argc, argv, 2);
    DWORD access = GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Any mode other than exactly "write" also allows deletion by others.
    if (mode != "write")
        share |= FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 101;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "ready").c_str());
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, (events + "go").c_str());
    if (ready == nullptr || go == nullptr)
        return 103;
    // Ready is signalled only once the file is open, so the parent's walk runs while it is held.
    // The file is closed at go, or after 60 seconds.
    SetEvent(ready);
    WaitForSingleObject(go, 60000);
    CloseHandle(file);
    return 0;
}

TEST_F(EmailTest, AFileInUseElsewhereWaitsForTheNextRun)
{
    // The event names include the process id, so separate test runs do not share events.
    std::string events = "QuillMailHolder" + std::to_string(GetCurrentProcessId());
    // Manual-reset events that start unsignalled; both are reset before each mode.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, (events + "ready").c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, (events + "go").c_str());
    for (const char* mode : {"write", "writedelete"}) {
        ResetEvent(ready);
        ResetEvent(go);
        recorder_.boxes.clear();
        std::memset(stubState_, 0, sizeof *stubState_);
        std::string a = Queued("a.txt", QueueText("a"));
        HANDLE holder = StartProcess(ChildCommand("HoldFile", std::string(mode) + " " + events + " " + a));
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0)) << mode;

        // With either sharing mode, the held file makes the run return 1, with no call, no box and
        // the file kept.
        EXPECT_EQ(Email(Folder()), 1) << mode;
        EXPECT_EQ(Calls(), 0) << mode;
        EXPECT_TRUE(recorder_.boxes.empty()) << mode;
        EXPECT_TRUE(FileExists(a)) << mode;

        SetEvent(go);
        WaitForSingleObject(holder, 30000);
        DWORD code = 1;
        GetExitCodeProcess(holder, &code);
        CloseHandle(holder);
        EXPECT_EQ(code, 0u) << mode;
        // Once the holder has closed the file, the next run sends it.
        EXPECT_EQ(Email(Folder()), 0) << mode;
        EXPECT_EQ(Calls(), 1) << mode;
        EXPECT_FALSE(FileExists(a)) << mode;
    }
    CloseHandle(ready);
    CloseHandle(go);
}

typedef int(WINAPI* EmailEntry)(const char*);
// Counted inside a child process, whose exit code reports it.
LONG g_childBoxes = 0;
int WINAPI CountBox(HWND, LPCSTR, LPCSTR, UINT)
{
    InterlockedIncrement(&g_childBoxes);
    return IDOK;
}
void WINAPI NoPause(DWORD) {}

// Walks the queue argv[2...] once argv[1] is signalled, with a stand-in that
// takes argv[0] ms per message and logs each one into the shared log file
// given by the environment. Exits with the number of message boxes shown.
QUILL_CHILD(WalkQueue)
{
    if (argc < 3)
        return 100;
    // The stub is loaded by path and scripted first: one answer of "250 OK", result 1, taking
    // argv[0] ms, logging into the file named by QUILL_MAIL_LOG.
    std::string stubFolder = WinPath(MAILSTUB_FULL_DIR);
    HMODULE stub = LoadLibraryA((stubFolder + "\\" + kSmtpLibrary).c_str());
    if (stub == nullptr)
        return 101;
    MailStubState* state =
        reinterpret_cast<MailStubStateFunction>(GetProcAddress(stub, "MailStub_State"))();
    std::memset(state, 0, sizeof *state);
    lstrcpynA(state->answers[0].status, "250 OK", sizeof state->answers[0].status);
    state->answers[0].result = 1;
    state->answers[0].delayMs = static_cast<DWORD>(std::atoi(argv[0]));
    state->answerCount = 1;
    GetEnvironmentVariableA("QUILL_MAIL_LOG", state->logPath, sizeof state->logPath);
    // The library's later load by bare name then finds this already-loaded stub.
    SetDllDirectoryA(stubFolder.c_str());

    HMODULE library = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
    if (library == nullptr)
        return 102;
    auto email = reinterpret_cast<EmailEntry>(GetProcAddress(library, "Email"));
    ImportHook box("user32.dll", "MessageBoxA", reinterpret_cast<void*>(CountBox), library);
    ImportHook pause("kernel32.dll", "Sleep", reinterpret_cast<void*>(NoPause), library);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
    if (email == nullptr || go == nullptr)
        return 103;
    // The child waits up to 30 seconds for the shared start signal, then walks once.
    WaitForSingleObject(go, 30000);
    email(JoinArgs(argc, argv, 2).c_str());
    return static_cast<int>(g_childBoxes);
}

TEST_F(EmailTest, TwoWalkersSendEachMessageOnce)
{
    const int kMessages = 12;
    // Twelve files, m00 to m11, each with its own Subject line, so every send can be traced in the
    // log.
    for (int i = 0; i < kMessages; ++i) {
        char name[16];
        snprintf(name, sizeof name, "m%02d", i);
        Queued(std::string(name) + ".txt",
               std::string(name) + "\r\nFrom: <books@example.test>\r\nTo: <to@example.test>\r\n"
                                   "Subject: " + name + "\r\n\r\nBody\r\n");
    }
    std::string log = base_ + "\\sent.log";
    // Set only while the children start, so they take it into their environments and this process
    // does not keep it.
    SetEnvironmentVariableA("QUILL_MAIL_LOG", log.c_str());
    std::string go = "QuillMailWalkers" + std::to_string(GetCurrentProcessId());
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, go.c_str());
    HANDLE walkers[2];
    for (HANDLE& walker : walkers) {
        // Each message takes 60 ms in the stub, so the two walks overlap on the same queue.
        walker = StartProcess(ChildCommand("WalkQueue", "60 " + go + " " + Folder()));
        ASSERT_NE(walker, nullptr);
    }
    SetEnvironmentVariableA("QUILL_MAIL_LOG", nullptr);
    // One manual-reset event releases both walkers at once.
    SetEvent(start);
    for (HANDLE walker : walkers) {
        EXPECT_EQ(WaitForSingleObject(walker, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD boxes = 99;
        GetExitCodeProcess(walker, &boxes);
        EXPECT_EQ(boxes, 0u);  // no "Can't open", no "Could not delete"
        CloseHandle(walker);
    }
    CloseHandle(start);

    std::string sent;
    ASSERT_TRUE(ReadWholeFile(log, sent));
    for (int i = 0; i < kMessages; ++i) {
        char line[32];
        snprintf(line, sizeof line, "Subject: m%02d\r\n", i);
        size_t first = sent.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        if (first != std::string::npos) {
            EXPECT_EQ(sent.find(line, first + 1), std::string::npos) << line << "sent twice";
        }
    }
    // Each logged line is 14 bytes, so twelve messages make 168 bytes; any extra send would make
    // the log longer.
    EXPECT_EQ(sent.size(), kMessages * std::strlen("Subject: m00\r\n"));
    WIN32_FIND_DATAA found;
    // No .txt file may remain in the queue.
    HANDLE search = FindFirstFileA(Folder().c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left in the queue: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
}

TEST_F(EmailTest, MissingLibraryOrEntryPointKeepsEveryFile)
{
    const struct {
        const char* folder;  // null: a folder without the library
        const char* text;
    } cases[] = {
        {nullptr, "Error: Could not find QuillmarkSMTP32.dll"},
        {MAILSTUB_NOENTRY_DIR, "Error: Could not find function in QuillmarkSMTP32.dll"},
    };
    for (const auto& c : cases) {
        // A null folder makes the DLL directory point at base_, which has no mail library.
        UseStub(c.folder);
        recorder_.pauses.clear();
        recorder_.libraryLoads = recorder_.libraryFrees = 0;
        std::string a = Queued("a.txt", QueueText("a"));
        std::string b = Queued("b.txt", QueueText("b"));

        EXPECT_EQ(Email(Folder()), 1) << c.text;
        // The library tries a load for each of the two files, so the walk went on past the first
        // failure.
        EXPECT_EQ(recorder_.libraryLoads, 2) << c.text;  // the walk went on
        // Releases happen only when the library was found, once per file.
        EXPECT_EQ(recorder_.libraryFrees, c.folder ? 2 : 0) << c.text;
        EXPECT_EQ(GetModuleHandleA(kSmtpLibrary), nullptr);
        // Each file gets a 4000 ms pause showing the load error, and both files stay.
        ASSERT_EQ(recorder_.pauses.size(), 2u);
        for (const Pause& p : recorder_.pauses) {
            EXPECT_EQ(p.ms, 4000u);
            EXPECT_EQ(p.dialogText, c.text);
        }
        EXPECT_TRUE(FileExists(a) && FileExists(b)) << c.text;
        EXPECT_TRUE(recorder_.boxes.empty());
    }
}

TEST_F(EmailTest, CancelBeforeTheStartSendsNothing)
{
    std::string a = Queued("a.txt", QueueText("a"));
    Queued("b.txt", QueueText("b"));
    // A 60-second start timer guarantees the click is handled before any send.
    recorder_.startMs = 60000;
    // The click is posted to control 1000 and handled once the dialog's message loop runs.
    recorder_.onDialog = [](HWND dialog) { PostMessageA(GetDlgItem(dialog, 1000), BM_CLICK, 0, 0); };

    // A cancel returns 4. Nothing is loaded, only one dialog is shown for the two files, and both
    // stay queued.
    EXPECT_EQ(Email(Folder()), 4);
    EXPECT_EQ(Calls(), 0);
    EXPECT_EQ(recorder_.libraryLoads, 0);
    EXPECT_EQ(PauseLengths(), (std::vector<DWORD>{1000}));  // and only one dialog
    EXPECT_TRUE(FileExists(a));
    EXPECT_TRUE(recorder_.boxes.empty());
}

TEST_F(EmailTest, EscapeAndCloseBoxDoNothing)
{
    std::string a = Queued("a.txt", QueueText("a"));
    // A 200 ms start leaves time for the four posted messages to be handled first.
    recorder_.startMs = 200;
    recorder_.onDialog = [](HWND dialog) {
        PostMessageA(GetDlgItem(dialog, 1000), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    // None of the four messages closes or cancels the dialog, so the file is sent.
    EXPECT_EQ(Email(Folder()), 0);
    EXPECT_EQ(Calls(), 1);
    EXPECT_FALSE(FileExists(a));
}

TEST_F(EmailTest, TimeOut)
{
    const struct {
        BOOL online;
        int result;
        std::string box;
    } cases[] = {
        {TRUE, 4,
         "Request timed out (1).\n\n   1). Check that the SMTP server is correct.\n   2). Your "
         "ISP might be having problems, try sending again later."},
        {FALSE, 3, kNotConnected},
    };
    // With the start delayed by 60 seconds and a 1 ms time-out, the time-out always comes first.
    recorder_.startMs = 60000;
    recorder_.timeoutMs = 1;
    for (const auto& c : cases) {
        recorder_.boxes.clear();
        recorder_.online = c.online;
        std::string a = Queued("a.txt", QueueText("a"));
        Queued("b.txt", QueueText("b"));
        // Online, the run returns 4 with the numbered time-out box; offline, it returns 3 with the
        // not-connected box. Nothing is handed on, and the file stays.
        EXPECT_EQ(Email(Folder()), c.result);
        ASSERT_EQ(recorder_.boxes.size(), 1u);
        EXPECT_EQ(recorder_.boxes[0].text, c.box);
        EXPECT_EQ(recorder_.boxes[0].owner, recorder_.dialog);
        EXPECT_TRUE(FileExists(a));
        EXPECT_EQ(Calls(), 0);
    }
}

TEST_F(EmailTest, TimeOutWhileTheLibraryWorksKeepsAnUnsentFile)
{
    // The library dispatches messages while it works, so the time-out fires
    // during the call: only a message it then accepts leaves the queue.
    const struct {
        int accepted;
        int result;
        bool kept;
    } cases[] = {{0, 30, true}, {1, 0, false}};
    recorder_.startMs = 1;
    recorder_.timeoutMs = 50;
    for (const auto& c : cases) {
        std::memset(stubState_, 0, sizeof *stubState_);
        recorder_.boxes.clear();
        std::string a = Queued("a.txt", QueueText("a"));
        // A 500 ms delay with message pumping lets the 50 ms time-out fire during the call itself.
        Answer(0, c.accepted ? "250 OK" : "Error: gave up", c.accepted, 500, TRUE);
        EXPECT_EQ(Email(a), c.result);
        EXPECT_EQ(FileExists(a), c.kept);
        ASSERT_EQ(recorder_.boxes.size(), 1u);
        // "Request timed out (13)." is 23 characters.
        EXPECT_EQ(recorder_.boxes[0].text.substr(0, 23), "Request timed out (13).");
    }
}

TEST_F(EmailTest, BuiltInRelayIsReplacedByItsProvider)
{
    ASSERT_EQ(std::size(kConfiguredRelays), 2u);
    for (size_t i = 0; i < std::size(kConfiguredRelays); ++i) {
        const ConfiguredRelay& relay = kConfiguredRelays[i];
        std::memset(stubState_, 0, sizeof *stubState_);
        // Other letter case: all capitals, then only the first letter.
        std::string host = relay.builtInHost;
        // The first relay is written wholly in capitals, the second with only its first letter
        // capitalised.
        for (size_t k = 0; k < (i == 0 ? host.size() : 1); ++k)
            host[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[k])));
        ASSERT_EQ(WriteSetting(kSettingSMTPServer, host.c_str(), 1), 1);
        Queued("a.txt", QueueText("a"));
        EXPECT_EQ(Email(Folder()), 0);
        ASSERT_EQ(Calls(), 1);
        // The provider's host, account and password from the relay table replace the stored ones,
        // with port 25 and security 0 instead of the stored 587 and 2.
        EXPECT_STREQ(Call(0).server, relay.providerHost);
        EXPECT_STREQ(Call(0).userName, relay.account);
        EXPECT_STREQ(Call(0).password, relay.password);
        EXPECT_EQ(Call(0).port, 25);
        EXPECT_EQ(Call(0).security, 0);
    }
}

TEST_F(EmailTest, FailedDeletionIsReportedAndTheFileIsSentAgain)
{
    // A read-only file is read and sent, but the system refuses to delete it.
    std::string a = Queued("a.txt", QueueText("a"));
    // A read-only file can be read and sent, but deleting it fails.
    ASSERT_TRUE(SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Email(Folder()), 0);
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0].text, CouldNotDelete(a));
    // The box for the failed deletion comes while the dialog is open and is parented to it; the
    // run still returns 0.
    EXPECT_EQ(recorder_.boxes[0].owner, recorder_.dialog);
    EXPECT_TRUE(FileExists(a));

    // Once writable again, the same file is sent a second time, making two calls in all.
    ASSERT_TRUE(SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Email(Folder()), 0);
    EXPECT_EQ(Calls(), 2);
    EXPECT_FALSE(FileExists(a));

    // A rejected file that cannot be deleted is reported twice and stays.
    recorder_.boxes.clear();
    std::string empty = Queued("empty.txt", "");
    ASSERT_TRUE(SetFileAttributesA(empty.c_str(), FILE_ATTRIBUTE_READONLY));
    // A rejected read-only file gets two boxes, both with no owner, and the run returns 1.
    EXPECT_EQ(Email(Folder()), 1);
    ASSERT_EQ(recorder_.boxes.size(), 2u);
    EXPECT_EQ(recorder_.boxes[0].text,
              Rejected(empty + " is missing all details. You may need to delete this file manually."));
    EXPECT_EQ(recorder_.boxes[1].text, CouldNotDelete(empty));
    EXPECT_EQ(recorder_.boxes[1].owner, nullptr);
    EXPECT_TRUE(FileExists(empty));
    SetFileAttributesA(empty.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The sent file is deleted, not whatever bears its name by then.
TEST_F(EmailTest, TheFileThatWasReadIsTheOneDeleted)
{
    std::string a = Queued("a.txt", QueueText("first"));
    bool renamed = true;
    // Runs while the file is being sent.
    recorder_.onDialog = [&](HWND) {
        // Held while it is sent: nobody can move it away or write over it.
        renamed = MoveFileA(a.c_str(), (queue_ + "\\moved.txt").c_str()) != FALSE;
        // The write is attempted only if the move failed, so renamed stays false only when both
        // attempts are refused.
        renamed = renamed || WriteWholeFile(a, QueueText("second"));
    };
    EXPECT_EQ(Email(a), 0);
    EXPECT_FALSE(renamed);
    EXPECT_EQ(Calls(), 1);
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(FileExists(queue_ + "\\moved.txt"));
}

// Calls Email with an empty argument on a new thread and returns its result as the thread's exit
// code.
DWORD WINAPI CallEmailElsewhere(LPVOID function)
{
    typedef int(WINAPI * EmailFunction)(const char*);
    return static_cast<DWORD>(reinterpret_cast<EmailFunction>(function)(""));
}

TEST_F(EmailTest, NoSecondRunWhileOneIsActive)
{
    std::string a = Queued("a.txt", QueueText("a"));
    int nested = -1;
    DWORD fromThread = 99;
    recorder_.onDialog = [&](HWND) {
        // From a message handled inside the dialog, then from another thread.
        std::string other = Queued("other.txt", "");
        // The nested call on the same thread, and then the call from another thread, each return 1
        // at once while the outer run is active.
        nested = Email(other);
        HANDLE thread = CreateThread(nullptr, 0, CallEmailElsewhere,
                                     reinterpret_cast<LPVOID>(email_), 0, nullptr);
        WaitForSingleObject(thread, 10000);
        GetExitCodeThread(thread, &fromThread);
        CloseHandle(thread);
    };
    EXPECT_EQ(Email(a), 0);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(fromThread, 1u);
    EXPECT_EQ(Calls(), 1);
    EXPECT_TRUE(recorder_.boxes.empty());  // the empty file was not looked at
    EXPECT_TRUE(FileExists(queue_ + "\\other.txt"));
    EXPECT_FALSE(FileExists(a));
}

}  // namespace

namespace {

// Inside Access a bare library name is not searched for in the support
// library's folder; the installer puts the mail library there.
std::vector<std::string> g_loadedNames;
// The call to LoadLibraryA here goes through the test program's own import, so it reaches the real
// function rather than this hook.
HMODULE WINAPI RecordLoadName(LPCSTR name)
{
    g_loadedNames.push_back(name != nullptr ? name : "");
    return LoadLibraryA(name);
}

TEST(MailLibraryPlace, TheCopyBesideTheSupportLibraryIsUsed)
{
    std::string folder = MakeTempFolder("qmmailplace");
    std::string elsewhere = MakeTempFolder("qmmailnowhere");
    ASSERT_TRUE(CopyFileA(WinPath(QUILLMARK32_DLL).c_str(), (folder + "\\Quillmark32.dll").c_str(),
                          FALSE));
    ASSERT_TRUE(CopyFileA((WinPath(MAILSTUB_FULL_DIR) + "\\" + kSmtpLibrary).c_str(),
                          (folder + "\\" + kSmtpLibrary).c_str(), FALSE));
    // The DLL directory points at an empty folder, so only the library's own folder can supply the
    // mail library.
    SetDllDirectoryA(elsewhere.c_str());

    HMODULE library = LoadLibraryA((folder + "\\Quillmark32.dll").c_str());
    ASSERT_NE(library, nullptr);
    auto email = reinterpret_cast<int(WINAPI*)(const char*)>(GetProcAddress(library, "Email"));
    ASSERT_NE(email, nullptr);
    g_loadedNames.clear();
    {
        ImportHook load("kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(RecordLoadName),
                        library);
        ImportHook pause("kernel32.dll", "Sleep", reinterpret_cast<void*>(NoPause), library);
        ASSERT_TRUE(load.Installed());
        ASSERT_EQ(WriteSetting(kSettingSMTPServer, "smtp.books.test", 1), 1);
        std::string queue = folder + "\\Email";
        ASSERT_TRUE(CreateDirectoryA(queue.c_str(), nullptr));
        ASSERT_TRUE(WriteWholeFile(queue + "\\a.txt", QueueText("Invoice 7")));

        // The stand-in's default answer is a success.
        EXPECT_EQ(email((queue + "\\*.txt").c_str()), 0);
        EXPECT_FALSE(FileExists(queue + "\\a.txt"));
    }
    // Exactly one load, by the full path of the copy beside the library, compared
    // case-insensitively.
    ASSERT_EQ(g_loadedNames.size(), 1u);
    EXPECT_EQ(lstrcmpiA(g_loadedNames[0].c_str(), (folder + "\\" + kSmtpLibrary).c_str()), 0)
        << g_loadedNames[0];

    FreeLibrary(library);
    SetDllDirectoryA(nullptr);
    RemoveFolderTree(folder);
    RemoveFolderTree(elsewhere);
}

// The password as stored, kept here only with its bytes inverted so that the
// search below does not find this copy.
const char kInvertedPassword[] =
    "\x8f\x9e\x8c\x8c\xdf\x88\x90\x8d\x9b\xdf\x90\x99\xdf\x8b\x97\x9a"
    "\xdf\x9d\x90\x90\x94\x8c\xdf\x9c\x93\x9a\x8d\x94";

// Compares each byte with the inverse of the stored byte, so no plain copy is ever built. The
// length excludes the terminating null.
bool MatchesPassword(const BYTE* at, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (at[i] != static_cast<BYTE>(~kInvertedPassword[i]))
            return false;
    }
    return true;
}

// Every readable committed page of the process, outside the stand-in's image.
int CountPasswordCopies(HMODULE except)
{
    // The terminating null is left out of the search.
    size_t length = sizeof kInvertedPassword - 1;
    int copies = 0;
    BYTE* address = nullptr;
    MEMORY_BASIC_INFORMATION info;
    // Walks the address space region by region, starting from address zero, until VirtualQuery
    // fails past the top.
    while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
        BYTE* base = static_cast<BYTE*>(info.BaseAddress);
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                               PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
        // Skips guard pages, so reading them does not trip them. Also skips the stub's image,
        // whose recorded call keeps its own copy.
        if (info.State == MEM_COMMIT && (info.Protect & readable) != 0 &&
            (info.Protect & PAGE_GUARD) == 0 && info.AllocationBase != except &&
            info.RegionSize >= length) {
            // Checks the first byte before the full match. A copy spanning two regions is not
            // found.
            for (size_t i = 0; i + length <= info.RegionSize; ++i) {
                if (base[i] == static_cast<BYTE>(~kInvertedPassword[0]) &&
                    MatchesPassword(base + i, length))
                    ++copies;
            }
        }
        address = base + info.RegionSize;
        // Stops if the next address wraps past the top of memory.
        if (address < base)
            break;
    }
    return copies;
}

TEST_F(EmailTest, NoCopyOfThePasswordOutlivesTheRun)
{
    // Long enough to live on the heap, where freed copies would linger.
    char password[sizeof kInvertedPassword];
    // The plain password is built on the stack from the inverted bytes.
    for (size_t i = 0; i < sizeof password; ++i)
        password[i] = static_cast<char>(~kInvertedPassword[i]);
    password[sizeof password - 1] = '\0';
    ASSERT_EQ(WriteSetting(kSettingSMTPPassword, password, 1), 1);
    // The test's own copy is cleared, so it does not count in the search.
    SecureZeroMemory(password, sizeof password);

    Queued("a.txt", QueueText("a"));
    EXPECT_EQ(Email(Folder()), 0);
    ASSERT_EQ(Calls(), 1);
    // After the run, the only plain copy allowed is inside the stub's image.
    EXPECT_EQ(CountPasswordCopies(stub_), 0);
    // The stub still received the exact password.
    EXPECT_TRUE(MatchesPassword(reinterpret_cast<const BYTE*>(Call(0).password),
                                sizeof kInvertedPassword - 1));
}

}  // namespace
