// Every export of the built library, bound by name as the front end binds it,
// called with what a careless caller passes: null pointers, sizes 0, 1 and
// negative, buffers exactly as long as the text, texts of 5000 and 100,000
// characters, handles of no window, indexes outside the table. Each buffer
// has guard bytes on both sides; the process must survive and give the
// documented result or a refusal.
#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "importhook.h"
#include "process.h"

namespace {

// These types must match the exports exactly, calling convention included: all are WINAPI except
// GetSystemPath, which is bound as __cdecl.
typedef int(WINAPI* ReadSettingFn)(int, char*, int, const char*);
typedef unsigned char(WINAPI* WriteSettingFn)(int, const char*, int);
typedef int(WINAPI* IndexFn)(int);
typedef int(WINAPI* LogQMFn)(const char*, const char*, int, const char*);
typedef int(WINAPI* TextFn)(const char*);
typedef int(WINAPI* OutFn)(char*);
typedef int(__cdecl* SystemPathFn)(int, char*);
typedef int(WINAPI* NoArgFn)();
typedef LONG(WINAPI* RunFn)(LONG, char*);

// Indexes the exports must refuse, from -1 to the extremes INT_MAX and INT_MIN.
const int kIndexes[] = {-1, 28, 0x7FFFFFFF, static_cast<int>(0x80000000)};

// The fill for guard zones and untouched bytes; any byte that differs from it shows a write.
const unsigned char kGuard = 0xA5;
const size_t kGuardSize = 64;

// size usable bytes with guard bytes before and after.
class GuardedBuffer {
public:
    // Layout is [64 guard bytes][size usable bytes][64 guard bytes], and all of it starts as
    // kGuard.
    explicit GuardedBuffer(size_t size) : size_(size), bytes_(size + 2 * kGuardSize, kGuard) {}
    char* Data() { return reinterpret_cast<char*>(&bytes_[kGuardSize]); }
    // Only the two guard zones are checked here; Untouched also checks the usable bytes.
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kGuardSize; ++i) {
            if (bytes_[i] != kGuard || bytes_[kGuardSize + size_ + i] != kGuard)
                return false;
        }
        return true;
    }
    bool Untouched() const
    {
        for (unsigned char b : bytes_) {
            if (b != kGuard)
                return false;
        }
        return true;
    }
    std::string Text() const
    {
        const char* data = reinterpret_cast<const char*>(&bytes_[kGuardSize]);
        // Stops at the first zero or after size bytes, so a buffer with no terminator gives all of
        // its usable bytes.
        return std::string(data, strnlen(data, size_));
    }

private:
    size_t size_;
    std::vector<unsigned char> bytes_;
};

int g_messageBoxes = 0;
int WINAPI CountingMessageBox(HWND, LPCSTR, LPCSTR, UINT)
{
    ++g_messageBoxes;
    // Returning at once means no box ever waits for a person.
    return IDOK;
}

std::vector<std::string> g_started;
HINSTANCE WINAPI RecordingShellExecute(HWND, LPCSTR, LPCSTR file, LPCSTR parameters, LPCSTR, INT)
{
    g_started.push_back(std::string(file ? file : "") + " " + (parameters ? parameters : ""));
    // ShellExecuteA results above 32 mean success, so callers take 42 as a launch that worked; the
    // tests expect the exports to pass it back.
    return reinterpret_cast<HINSTANCE>(42);
}

// The pickers answer at once, as if the user had chosen.
const char kChosenFile[] = "C:\\Data\\Books.qm";
bool g_pickerChooses = true;
DWORD g_maxFileSeen = 0;
BOOL WINAPI ChoosingOpenFileName(OPENFILENAMEA* dialog)
{
    // nMaxFile is recorded so the test can later check the size the export gave the dialog,
    // whatever size its caller passed.
    g_maxFileSeen = dialog->nMaxFile;
    if (!g_pickerChooses)
        return FALSE;
    // lstrcpynA writes at most nMaxFile - 1 characters and then a terminator.
    lstrcpynA(dialog->lpstrFile, kChosenFile, dialog->nMaxFile);
    return TRUE;
}

LPITEMIDLIST WINAPI ChoosingBrowseForFolder(BROWSEINFOA*)
{
    LPITEMIDLIST item = nullptr;
    if (g_pickerChooses)
        SHGetSpecialFolderLocation(nullptr, CSIDL_WINDOWS, &item);
    return item;
}

// The page request's workers, kept so that a test can wait for each to end.
std::vector<HANDLE> g_workers;
decltype(&CreateThread) g_realCreateThread = nullptr;
HANDLE WINAPI RecordingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                    LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                                    DWORD flags, LPDWORD id)
{
    // Each thread handle is duplicated with SYNCHRONIZE only, so it can still be waited on after
    // the export closes its own handle.
    HANDLE thread = g_realCreateThread(security, stack, routine, parameter, flags, id);
    HANDLE kept = nullptr;
    if (thread != nullptr && DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(),
                                             &kept, SYNCHRONIZE, FALSE, 0))
        g_workers.push_back(kept);
    return thread;
}

// True when every worker started so far has ended within timeoutMs.
bool WorkersEnded(DWORD timeoutMs)
{
    bool ended = true;
    for (HANDLE worker : g_workers) {
        // The timeout applies to each worker in turn. After the first failure the && skips the
        // remaining waits, but every handle is still closed and the list is cleared.
        ended = ended && WaitForSingleObject(worker, timeoutMs) == WAIT_OBJECT_0;
        CloseHandle(worker);
    }
    g_workers.clear();
    return ended;
}

class HostileExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks below patch this module's imports only, so the library's own calls to
        // MessageBoxA and ShellExecuteA go to the recorders.
        module_ = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
        ASSERT_NE(module_, nullptr);
        // No box may wait for a person, and nothing is really started.
        box_.reset(new ImportHook("user32.dll", "MessageBoxA",
                                  reinterpret_cast<void*>(CountingMessageBox), module_));
        shell_.reset(new ImportHook("shell32.dll", "ShellExecuteA",
                                    reinterpret_cast<void*>(RecordingShellExecute), module_));
        ASSERT_TRUE(box_->Installed());
        ASSERT_TRUE(shell_->Installed());
        g_messageBoxes = 0;
        g_started.clear();
        // The three settings exports are bound here because the Write, Read and TearDown helpers
        // use them.
        read_ = Bind<ReadSettingFn>("ReadSetting");
        write_ = Bind<WriteSettingFn>("WriteSetting");
        remove_ = Bind<IndexFn>("RemoveSetting");
    }
    void TearDown() override
    {
        // Every index written during the test is removed afterward, even one written twice.
        for (int index : touched_)
            remove_(index);
        box_.reset();
        shell_.reset();
        FreeLibrary(module_);
    }
    template <class F>
    F Bind(const char* name)
    {
        FARPROC function = GetProcAddress(module_, name);
        // EXPECT rather than ASSERT: a missing export is reported, but Bind still returns null, so
        // tests that call it check the pointer first.
        EXPECT_NE(function, nullptr) << name;
        return reinterpret_cast<F>(function);
    }
    void Write(int index, const std::string& value)
    {
        // The index is recorded before the write, so TearDown removes it even if the assertion
        // below fails.
        touched_.push_back(index);
        ASSERT_EQ(write_(index, value.c_str(), 1), 1) << index;
    }
    std::string Read(int index)
    {
        std::vector<char> text(4096, 0);
        // The result is ignored and the buffer starts zeroed, so an index with no value reads as
        // "".
        read_(index, text.data(), static_cast<int>(text.size()), nullptr);
        return text.data();
    }

    HMODULE module_ = nullptr;
    std::unique_ptr<ImportHook> box_, shell_;
    ReadSettingFn read_ = nullptr;
    WriteSettingFn write_ = nullptr;
    IndexFn remove_ = nullptr;
    std::vector<int> touched_;
    const std::string long5000_ = std::string(5000, 'q');
    const std::string long100k_ = std::string(100000, 'q');
};

TEST_F(HostileExports, ReadSettingSizesBuffersAndDefaults)
{
    Write(6, "hello");
    // Index 6 holds "hello", which needs 6 bytes with its terminator. With 5 bytes it counts as
    // missing: a null default gives "" and 0, "abcdefgh" is cut to "abcd" and gives 5. With 6
    // bytes it gives "hello" and 6. Sizes of 0 or below, or a null buffer, give 0 and leave the
    // buffer alone.
    struct Case {
        int index;
        size_t bufferSize;  // 0: a null buffer
        int size;
        const char* defaultText;
        int result;
        const char* text;  // null: the buffer must be untouched
    } cases[] = {
        {6, 16, 0, "abc", 0, nullptr},
        {6, 16, -1, "abc", 0, nullptr},
        {6, 16, static_cast<int>(0x80000000), "abc", 0, nullptr},
        {6, 0, 16, "abc", 0, nullptr},
        {6, 0, -5, nullptr, 0, nullptr},
        // Too small for the value: as if it were missing; the default is cut.
        {6, 1, 1, "abc", 0, ""},
        {6, 5, 5, nullptr, 0, ""},
        {6, 5, 5, "abcdefgh", 5, "abcd"},
        {6, 6, 6, nullptr, 6, "hello"},
        {7, 8, 8, "", 0, ""},
    };
    for (const Case& c : cases) {
        // A null-buffer case still builds a 1-byte buffer, so Untouched can prove nothing was
        // written anywhere.
        GuardedBuffer buffer(c.bufferSize == 0 ? 1 : c.bufferSize);
        char* data = c.bufferSize == 0 ? nullptr : buffer.Data();
        EXPECT_EQ(read_(c.index, data, c.size, c.defaultText), c.result)
            << c.index << "/" << c.size;
        if (c.text == nullptr)
            EXPECT_TRUE(buffer.Untouched()) << c.size;
        else
            EXPECT_EQ(buffer.Text(), c.text) << c.size;
        EXPECT_TRUE(buffer.GuardsIntact()) << c.size;
    }
    for (const std::string* text : {&long5000_, &long100k_}) {
        GuardedBuffer buffer(16);
        // A default longer than the buffer is cut to 15 characters plus a terminator, and the
        // result is the full size, 16.
        EXPECT_EQ(read_(7, buffer.Data(), 16, text->c_str()), 16);
        EXPECT_EQ(buffer.Text(), text->substr(0, 15));
        EXPECT_TRUE(buffer.GuardsIntact());
    }
    EXPECT_EQ(g_messageBoxes, 0);
}

TEST_F(HostileExports, IndexesOutsideTheTableAreRefused)
{
    for (int index : kIndexes) {
        GuardedBuffer buffer(16);
        std::memset(buffer.Data(), 'x', 16);
        g_messageBoxes = 0;
        EXPECT_EQ(read_(index, buffer.Data(), 16, "abc"), 0) << index;
        EXPECT_EQ(buffer.Text(), "") << index;
        EXPECT_TRUE(buffer.GuardsIntact());
        // An index outside the table makes the read show exactly one box and zero the first byte,
        // but only when a buffer is given.
        EXPECT_EQ(g_messageBoxes, 1) << index;
        EXPECT_EQ(read_(index, nullptr, 16, "abc"), 0) << index;
        EXPECT_EQ(write_(index, "v", 1), 0) << index;
        EXPECT_EQ(write_(index, nullptr, -1), 0) << index;
        EXPECT_EQ(remove_(index), 0) << index;
    }
}

TEST_F(HostileExports, WriteSettingTakesNullAndOverlongValues)
{
    Write(6, "before");
    // A null value stores the empty text and still counts as success.
    EXPECT_EQ(write_(6, nullptr, 1), 1);
    EXPECT_EQ(Read(6), "");
    EXPECT_EQ(write_(6, long100k_.c_str(), -1), 1);
    // A length argument of -1 or INT_MAX is accepted, and the stored value is cut to 2047
    // characters.
    EXPECT_EQ(Read(6), long100k_.substr(0, 2047));
    EXPECT_EQ(write_(6, long5000_.c_str(), 0x7FFFFFFF), 1);
    EXPECT_EQ(Read(6), long5000_.substr(0, 2047));
    // A password whose stored form would not fit is not written at all.
    Write(20, "secret");
    // The call reports success, yet the value read back is still the old one.
    EXPECT_EQ(write_(20, long5000_.c_str(), 1), 1);
    EXPECT_EQ(Read(20), "secret");
}

TEST_F(HostileExports, TextArgumentsNullEmptyAndLong)
{
    TextFn dirExists = Bind<TextFn>("DirExists");
    TextFn makeDir = Bind<TextFn>("MakeDirExist");
    TextFn start = Bind<TextFn>("StartService");
    TextFn stop = Bind<TextFn>("StopService");
    std::string folder = MakeTempFolder("qmhostile");
    // One path component 5000 characters long, far beyond MAX_PATH.
    std::string deep = folder + "\\" + long5000_;
    std::string nested;
    // Appends "\d" 2500 times to build 5000 characters of nested folders.
    while (nested.size() < 5000)
        nested += "\\d";
    std::vector<const char*> texts = {nullptr, "", long5000_.c_str(), long100k_.c_str(),
                                      deep.c_str(), (folder + nested).c_str()};
    std::string nestedPath = folder + nested;
    // The temporary string built in the list above is destroyed at the end of that statement, so
    // the last entry is pointed at nestedPath, which lasts through the loop.
    texts.back() = nestedPath.c_str();
    for (const char* text : texts) {
        SCOPED_TRACE(text == nullptr ? "(null)" : std::string(text).substr(0, 40));
        // Each of the four exports must answer 0 for every one of these texts.
        EXPECT_EQ(dirExists(text), 0);
        EXPECT_EQ(makeDir(text), 0);
        EXPECT_EQ(start(text), 0);
        EXPECT_EQ(stop(text), 0);
    }
    // Nothing half-made inside the folder.
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\d").c_str(), &found);
    // If MakeDirExist had made even the first level of the nested path, folder\d would exist.
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    RemoveFolderTree(folder);
}

TEST_F(HostileExports, FixedSizeOutputs)
{
    OutFn windowsVersion = Bind<OutFn>("GetWindowsVersion");
    SystemPathFn systemPath = Bind<SystemPathFn>("GetSystemPath");
    // A null output buffer gives 0.
    EXPECT_EQ(windowsVersion(nullptr), 0);
    GuardedBuffer version(260);
    EXPECT_NE(windowsVersion(version.Data()), 0);
    EXPECT_EQ(version.Text(), "6.1");
    EXPECT_TRUE(version.GuardsIntact());

    // A null path buffer is refused even for a valid folder identifier.
    EXPECT_EQ(systemPath(CSIDL_APPDATA, nullptr), 0);
    // Identifiers that name no folder; the flag bits above the low byte are
    // the shell's own and pass through.
    for (int csidl : {-1, 0xFF, 0x7FFFFFFF, 0x7F00 | 0xFF}) {
        GuardedBuffer path(260);
        EXPECT_EQ(systemPath(csidl, path.Data()), 0) << csidl << " " << path.Text();
        EXPECT_EQ(path.Text(), "");
        EXPECT_TRUE(path.GuardsIntact()) << csidl;
    }
    GuardedBuffer path(260);
    // 28 is CSIDL_LOCAL_APPDATA, a real folder, so the export fills the path and returns 1.
    EXPECT_EQ(systemPath(28, path.Data()), 1);
    EXPECT_NE(path.Text(), "");
    EXPECT_TRUE(path.GuardsIntact());
}

TEST_F(HostileExports, LogTakesNullAndLongTexts)
{
    LogQMFn log = Bind<LogQMFn>("LogQM");
    Write(14, "1");
    char folder[MAX_PATH] = "";
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE));
    std::string file = std::string(folder) + "\\QMInst.log";
    // The log is deleted first so that the file read below holds only this test's lines.
    DeleteFileA(file.c_str());
    for (int level : {-1, 28, 0x7FFFFFFF}) {
        // Null texts and levels out of range still return 0 and do not crash.
        EXPECT_EQ(log(nullptr, nullptr, level, nullptr), 0);
        EXPECT_EQ(log(long5000_.c_str(), "", level, long100k_.c_str()), 0);
    }
    std::string text;
    ASSERT_TRUE(ReadWholeFile(file, text));
    // A line ending in q's shows that the long texts were logged, and no 4095 q's before a CRLF
    // shows that they were cut shorter than that.
    EXPECT_EQ(text.find("qqqq\r\n") != std::string::npos, true);
    EXPECT_EQ(text.find(std::string(4095, 'q') + "\r\n"), std::string::npos);
    DeleteFileA(file.c_str());
}

TEST_F(HostileExports, StartCommandsTakeNullLongAndWindowlessArguments)
{
    RunFn run5 = Bind<RunFn>("RunQuillmark");
    Write(18, "C:\\nowhere\\Ambrel3_2010.exe");
    // Indexes 1, 12 and 13 are written by the start export itself, so they are added for cleanup.
    touched_.insert(touched_.end(), {1, 12, 13});
    std::vector<char> longPath(long100k_.begin(), long100k_.end());
    longPath.push_back(0);
    std::vector<char> quoted(5002, 'q');
    // A quote, 4999 q's, a closing quote and the terminator fill 5002 characters.
    quoted[0] = '"';
    quoted[5000] = '"';
    quoted[5001] = 0;
    // An opening quote with no closing one.
    std::vector<char> unbalanced = {'"', 'C', ':', '\\', 'x', '.', 'q', 'm', 0};
    struct Case {
        LONG demo;
        char* path;
    } cases[] = {{0, nullptr},         {-1, nullptr},         {0, longPath.data()},
                 {0x7FFFFFFF, quoted.data()}, {0, unbalanced.data()}};
    for (const Case& c : cases) {
        // A stored handle that names no window counts as no open product.
        Write(1, "305419896");
        g_started.clear();
        // The export passes back the recorded ShellExecuteA result unchanged.
        EXPECT_EQ(run5(c.demo, c.path), 42);
        ASSERT_EQ(g_started.size(), 1u);
        EXPECT_EQ(g_started[0].rfind("Ambrel3_2010.exe -CMD=", 0), 0u) << g_started[0];
        // After the start, index 1 is reset to "-1".
        EXPECT_EQ(Read(1), "-1");
        if (c.path == longPath.data()) {
            // A 100,000-character path is stored at index 13 cut to 2047 characters.
            EXPECT_EQ(Read(13), long100k_.substr(0, 2047));
        }
    }
    EXPECT_EQ(g_messageBoxes, 0);
}

TEST_F(HostileExports, BackgroundRequestAndStartWithoutRuntime)
{
    TextFn page = Bind<TextFn>("GetWebPage");
    RunFn run6 = Bind<RunFn>("RunQuillmark6");
    touched_.insert(touched_.end(), {1, 12, 13});
    ImportHook threads("kernel32.dll", "CreateThread",
                       reinterpret_cast<void*>(RecordingCreateThread), module_);
    ASSERT_TRUE(threads.Installed());
    g_realCreateThread = threads.Original<decltype(&CreateThread)>();
    std::string longUrl = "http://127.0.0.1:1/" + long100k_;
    // A host name 5000 characters long.
    std::string longHost = "http://" + long5000_ + "/";
    // Each request fails at once, so the export still has its worker's answer;
    // the next one starts only when the worker has ended.
    struct Case {
        const char* url;
        int result;
    } cases[] = {
        {nullptr, -2000000001},
        {"", -2000000001},
        {"::::", -2000000001},
        {longUrl.c_str(), -2000000002},   // nothing listens there
        {longHost.c_str(), -2000000002},  // a name that never resolves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url == nullptr ? "(null)" : std::string(c.url).substr(0, 40));
        EXPECT_EQ(page(c.url), c.result);
        // Each worker gets up to 30 seconds to end before the next request starts.
        EXPECT_TRUE(WorkersEnded(30000));
    }
    std::vector<char> longPath(long5000_.begin(), long5000_.end());
    longPath.push_back(0);
    // Without the runtime: the message (answered here), then the report to a
    // host that never resolves.
    EXPECT_EQ(run6(-1, longPath.data()), -2000000002);
    EXPECT_EQ(g_messageBoxes, 1);
    EXPECT_TRUE(WorkersEnded(30000));
}

TEST_F(HostileExports, EmailTakesNullAndLongPaths)
{
    TextFn email = Bind<TextFn>("Email");
    ASSERT_NE(email, nullptr);
    // The loopback address is stored at index 5 before sending.
    Write(5, "127.0.0.1");
    std::string folderPattern = "C:\\" + long5000_ + "\\Email\\*.txt";
    std::string onlyPattern = "\\Email\\*.txt";
    for (const char* path : {static_cast<const char*>(nullptr), "", long5000_.c_str(),
                             long100k_.c_str(), folderPattern.c_str(), onlyPattern.c_str()}) {
        // Email returns 1 for every path, including null, empty and overlong ones.
        EXPECT_EQ(email(path), 1) << (path ? std::string(path).substr(0, 40) : "(null)");
    }
}

TEST_F(HostileExports, PickersWithNullShortAndExactBuffers)
{
    typedef int(WINAPI * OpenFn)(HWND, const char*, const char*, const char*, char*, int);
    typedef int(WINAPI * FolderFn)(HWND, const char*, const char*, char*, int);
    OpenFn open = Bind<OpenFn>("OpenDialog");
    FolderFn folder = Bind<FolderFn>("SelectFolderDialog");
    ASSERT_TRUE(open != nullptr && folder != nullptr);
    ImportHook openHook("comdlg32.dll", "GetOpenFileNameA",
                        reinterpret_cast<void*>(ChoosingOpenFileName), module_);
    ImportHook browseHook("shell32.dll", "SHBrowseForFolderA",
                          reinterpret_cast<void*>(ChoosingBrowseForFolder), module_);
    ASSERT_TRUE(openHook.Installed() && browseHook.Installed());
    char windows[MAX_PATH] = "";
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, windows, CSIDL_WINDOWS, FALSE));
    const int fileLength = lstrlenA(kChosenFile);
    const int folderLength = lstrlenA(windows);
    // A handle value that names no window, passed as the owner of each picker.
    HWND noWindow = reinterpret_cast<HWND>(0x12345678);

    struct Case {
        bool choose;
        bool nullBuffer;
        // Each buffer has length + 11 bytes, filled with 'x' and terminated at length + 10, so
        // untouched text is length + 10 x's. A size equal to the chosen length gets the full path
        // and the length; one byte short gives -100, with the folder picker zeroing the first
        // byte; size -1 or a null buffer gives -100 untouched. When nothing is chosen, -1 is
        // returned.
        int sizeFromLength;  // size = chosen length + this, or -1000 for -1
        int openResult;      // chosen length where 0
        const char* openText;  // null: untouched; "*": the chosen path
        int folderResult;
        const char* folderText;
    } cases[] = {
        {true, true, 10, -100, nullptr, -100, nullptr},
        {true, false, 0, 0, "*", 0, "*"},
        {true, false, -1, -100, nullptr, -100, ""},
        {true, false, -1000, -100, nullptr, -100, nullptr},
        {false, false, 10, -1, "", -1, ""},
        {false, false, -1000, -1, nullptr, -1, nullptr},
    };
    for (const Case& c : cases) {
        g_pickerChooses = c.choose;
        for (bool isFolder : {false, true}) {
            int length = isFolder ? folderLength : fileLength;
            int size = c.sizeFromLength == -1000 ? -1 : length + c.sizeFromLength;
            GuardedBuffer buffer(length + 11);
            std::memset(buffer.Data(), 'x', length + 11);
            buffer.Data()[length + 10] = 0;
            char* data = c.nullBuffer ? nullptr : buffer.Data();
            // Titles and filters of 100,000 and 5000 characters are passed to test how the exports
            // handle their lengths.
            int result = isFolder ? folder(noWindow, long100k_.c_str(), long100k_.c_str(), data, size)
                                  : open(noWindow, long100k_.c_str(), long5000_.c_str(),
                                         long100k_.c_str(), data, size);
            int expected = isFolder ? c.folderResult : c.openResult;
            const char* text = isFolder ? c.folderText : c.openText;
            SCOPED_TRACE(std::string(isFolder ? "folder " : "open ") + std::to_string(size));
            EXPECT_EQ(result, expected == 0 ? length : expected);
            if (text == nullptr)
                EXPECT_EQ(buffer.Text(), std::string(length + 10, 'x'));
            else
                EXPECT_EQ(buffer.Text(), std::string(text) == "*"
                                             ? std::string(isFolder ? windows : kChosenFile)
                                             : std::string(text));
            EXPECT_TRUE(buffer.GuardsIntact());
        }
    }
    // The last open call handed the dialog MAX_PATH, not the size its caller passed.
    EXPECT_EQ(g_maxFileSeen, static_cast<DWORD>(MAX_PATH));
    // The default is put back so that later tests see a choosing picker.
    g_pickerChooses = true;
}

TEST_F(HostileExports, WheelHookRefusesHandlesOfNoWindow)
{
    IndexFn disable = Bind<IndexFn>("DisableMouseWheel");
    IndexFn enable = Bind<IndexFn>("EnableMouseWheel");
    ASSERT_TRUE(disable != nullptr && enable != nullptr);
    // Handles of no window are refused by both exports.
    for (int handle : {0, -1, 0x12345678, 0x7FFFFFFF}) {
        EXPECT_EQ(disable(handle), 0) << handle;
        EXPECT_EQ(enable(handle), 0) << handle;
    }
    HWND window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The exports take an int, so the window handle is narrowed to one.
    int real = static_cast<int>(reinterpret_cast<INT_PTR>(window));
    EXPECT_EQ(disable(real), 1);
    // While the real window's wheel is disabled, a bogus handle is still refused by both exports.
    EXPECT_EQ(enable(0x12345678), 0);
    EXPECT_EQ(disable(0x12345678), 0);
    // Enabling the window that was disabled succeeds.
    EXPECT_EQ(enable(real), 1);
    DestroyWindow(window);
}

TEST_F(HostileExports, NoArgumentExportsWithOverlongStoredPaths)
{
    NoArgFn deleteLdb = Bind<NoArgFn>("DeleteLDBFiles");
    NoArgFn installLog = Bind<NoArgFn>("UpdateSourcePathInInstallLog");
    // Stored paths of more than 5000 characters at indexes 2, 17 and 16 are what the no-argument
    // exports read.
    Write(2, "C:\\" + long5000_ + "\\Books.qm");
    Write(17, "C:\\" + long5000_);
    Write(16, long5000_);
    // Its result is not checked; the process only has to survive the call.
    deleteLdb();
    EXPECT_EQ(installLog(), 1);
    // After the install log is updated, index 16 is empty.
    EXPECT_EQ(Read(16), "");
}

}  // namespace
