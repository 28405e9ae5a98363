// The wheel blocker through the built library: real windows, real message
// queues, and second processes that load the same library.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "process.h"

namespace {

typedef int(WINAPI* WheelFn)(HWND);

struct WheelLibrary {
    HMODULE module = nullptr;
    WheelFn disable = nullptr;
    WheelFn enable = nullptr;

    bool Load()
    {
        module = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
        if (module == nullptr)
            return false;
        disable = reinterpret_cast<WheelFn>(GetProcAddress(module, "DisableMouseWheel"));
        enable = reinterpret_cast<WheelFn>(GetProcAddress(module, "EnableMouseWheel"));
        return disable != nullptr && enable != nullptr;
    }
    void Free()
    {
        if (module != nullptr)
            FreeLibrary(module);
        module = nullptr;
    }
};

HWND MakeWindow()
{
    return CreateWindowExA(0, "STATIC", "wheel", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, nullptr, nullptr);
}

// The message as the queue held it, before any hook of the library saw it: a
// hook installed later is called first.
MSG g_original;
LRESULT CALLBACK RecordOriginal(int code, WPARAM removal, LPARAM record)
{
    if (code >= 0)
        g_original = *reinterpret_cast<MSG*>(record);
    return CallNextHookEx(nullptr, code, removal, record);
}

// Posts a message to window and takes it from the queue as the thread's
// message loop would.
MSG PostAndTake(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG taken = {};
    while (PeekMessageA(&taken, window, 0, 0, PM_REMOVE)) {
    }
    PostMessageA(window, message, wParam, lParam);
    taken = MSG();
    PeekMessageA(&taken, window, 0, 0, PM_REMOVE);
    return taken;
}

const WPARAM kWheelW = MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120));
const LPARAM kWheelL = MAKELPARAM(40, 50);

bool ArrivesAsWheel(HWND window)
{
    MSG m = PostAndTake(window, WM_MOUSEWHEEL, kWheelW, kWheelL);
    return m.message == WM_MOUSEWHEEL && m.wParam == kWheelW && m.lParam == kWheelL;
}

DWORD WINAPI WheelOnOwnWindow(LPVOID result)
{
    HWND window = MakeWindow();
    *static_cast<bool*>(result) = ArrivesAsWheel(window);
    DestroyWindow(window);
    return 0;
}

bool ArrivesAsWheelOnAnotherThread()
{
    bool arrived = false;
    HANDLE thread = CreateThread(nullptr, 0, WheelOnOwnWindow, &arrived, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return arrived;
}

// A window owned by a thread of its own, which takes one posted wheel
// message from its queue once told to.
struct WorkerWindow {
    HWND window = nullptr;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    MSG taken = {};

    static DWORD WINAPI Run(LPVOID param)
    {
        auto* self = static_cast<WorkerWindow*>(param);
        self->window = MakeWindow();
        SetEvent(self->ready);
        WaitForSingleObject(self->go, 10000);
        self->taken = PostAndTake(self->window, WM_MOUSEWHEEL, kWheelW, kWheelL);
        SetEvent(self->done);
        // The thread lives on until the hook on it is removed.
        WaitForSingleObject(self->finish, 10000);
        DestroyWindow(self->window);
        return 0;
    }
    ~WorkerWindow()
    {
        for (HANDLE event : {ready, go, done, finish})
            CloseHandle(event);
    }
};

class WheelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library_.Load());
        a_ = MakeWindow();
        b_ = MakeWindow();
    }
    void TearDown() override
    {
        library_.enable(a_);
        DestroyWindow(a_);
        DestroyWindow(b_);
        library_.Free();
    }
    WheelLibrary library_;
    HWND a_ = nullptr, b_ = nullptr;
};

TEST_F(WheelTest, WheelBecomesNullForEveryWindowOfTheHookedThreadOnly)
{
    ASSERT_EQ(library_.disable(a_), 1);
    HHOOK recorder = SetWindowsHookExA(WH_GETMESSAGE, RecordOriginal, nullptr,
                                       GetCurrentThreadId());
    ASSERT_NE(recorder, nullptr);
    for (HWND window : {a_, b_}) {
        g_original = MSG();
        MSG m = PostAndTake(window, WM_MOUSEWHEEL, kWheelW, kWheelL);
        EXPECT_EQ(g_original.message, static_cast<UINT>(WM_MOUSEWHEEL));
        EXPECT_EQ(m.message, static_cast<UINT>(WM_NULL));
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, 0);
        EXPECT_EQ(m.hwnd, window);
        EXPECT_EQ(m.time, g_original.time);
        EXPECT_EQ(m.pt.x, g_original.pt.x);
        EXPECT_EQ(m.pt.y, g_original.pt.y);

        m = PostAndTake(window, WM_MOUSEHWHEEL, kWheelW, kWheelL);
        EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEHWHEEL));
        EXPECT_EQ(m.wParam, kWheelW);
        EXPECT_EQ(m.lParam, kWheelL);
    }
    UnhookWindowsHookEx(recorder);
    EXPECT_TRUE(ArrivesAsWheelOnAnotherThread());
}

TEST_F(WheelTest, OneHookAtATimeReleasedOnlyByItsWindow)
{
    ASSERT_EQ(library_.disable(a_), 1);
    EXPECT_EQ(library_.disable(a_), 0);
    EXPECT_EQ(library_.disable(b_), 0);
    EXPECT_EQ(library_.enable(b_), 0);
    EXPECT_EQ(library_.enable(nullptr), 0);
    EXPECT_FALSE(ArrivesAsWheel(a_));
    EXPECT_FALSE(ArrivesAsWheel(b_));

    EXPECT_EQ(library_.enable(a_), 1);
    // A second hook, had one been installed, would still hold the wheel.
    EXPECT_TRUE(ArrivesAsWheel(a_));
    EXPECT_TRUE(ArrivesAsWheel(b_));
    EXPECT_EQ(library_.enable(a_), 0);
}

TEST_F(WheelTest, AWindowHandleOfNoWindowHooksNothing)
{
    // Its thread is 0, which would mean every thread of the desktop.
    HWND gone = MakeWindow();
    DestroyWindow(gone);
    EXPECT_EQ(library_.disable(gone), 0);
    EXPECT_EQ(library_.disable(nullptr), 0);
    EXPECT_TRUE(ArrivesAsWheelOnAnotherThread());
    EXPECT_EQ(library_.disable(a_), 1);
}

TEST_F(WheelTest, TheRecordIsASharedSectionOfFourBytes)
{
    auto* base = reinterpret_cast<const BYTE*>(library_.module);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const DWORD kShared = IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_SHARED;
    int sharedSections = 0;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_SHARED) == 0)
            continue;
        ++sharedSections;
        EXPECT_EQ(section->Characteristics & kShared, kShared);
        EXPECT_EQ(section->Misc.VirtualSize, 4u);
    }
    EXPECT_EQ(sharedSections, 1);
}

// Another process that loads the library while `hooked` is recorded.
QUILL_CHILD(WheelInSecondProcess)
{
    HWND hooked = reinterpret_cast<HWND>(std::strtoul(argv[0], nullptr, 10));
    WheelLibrary library;
    if (!library.Load())
        return 100;
    HWND own = MakeWindow();
    int code = library.disable(own) * 10 + library.enable(hooked);
    DestroyWindow(own);
    library.Free();
    return code;
}

TEST_F(WheelTest, ASecondProcessSeesTheRecordButCannotRemoveTheHook)
{
    ASSERT_EQ(library_.disable(a_), 1);
    std::string handle = std::to_string(reinterpret_cast<UINT_PTR>(a_));
    // Its DisableMouseWheel and EnableMouseWheel both give 0; unloading there
    // leaves the hook alone too.
    EXPECT_EQ(RunChild("WheelInSecondProcess", handle), 0);
    EXPECT_FALSE(ArrivesAsWheel(a_));
    EXPECT_EQ(library_.enable(a_), 1);
}

QUILL_CHILD(HookThenUnload)
{
    WheelLibrary library;
    if (!library.Load())
        return 100;
    HWND own = MakeWindow();
    if (library.disable(own) != 1)
        return 1;
    if (ArrivesAsWheel(own))
        return 2;
    library.Free();
    int code = ArrivesAsWheel(own) ? 0 : 3;
    DestroyWindow(own);
    return code;
}

TEST_F(WheelTest, UnloadingTheLibraryRemovesThatProcesssHook)
{
    // The child hooks its own window and unloads the library while this
    // process keeps it, and the shared record, loaded.
    EXPECT_EQ(RunChild("HookThenUnload"), 0);
    EXPECT_EQ(library_.disable(a_), 1);
}

TEST_F(WheelTest, TheHookGoesOnTheThreadThatOwnsTheWindow)
{
    WorkerWindow worker;
    HANDLE thread = CreateThread(nullptr, 0, WorkerWindow::Run, &worker, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker.ready, 10000), static_cast<DWORD>(WAIT_OBJECT_0));

    EXPECT_EQ(library_.disable(worker.window), 1);  // called from this thread
    EXPECT_TRUE(ArrivesAsWheel(a_)) << "the calling thread was hooked";
    SetEvent(worker.go);
    WaitForSingleObject(worker.done, 10000);
    EXPECT_EQ(worker.taken.message, static_cast<UINT>(WM_NULL)) << "the owner was not hooked";
    EXPECT_EQ(library_.enable(worker.window), 1);
    SetEvent(worker.finish);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
}

// Disables the wheel on a window of its own, signals the event argv[0] and
// waits to be ended, as an Access that crashes with the wheel disabled.
QUILL_CHILD(HoldWheelUntilEnded)
{
    WheelLibrary library;
    if (argc < 1 || !library.Load())
        return 100;
    HWND own = MakeWindow();
    if (library.disable(own) != 1)
        return 1;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[0]);
    if (ready == nullptr)
        return 2;
    SetEvent(ready);
    Sleep(60000);
    return 3;
}

TEST_F(WheelTest, TheRecordOfAProcessThatWasEndedIsFree)
{
    std::string event = "QuillWheelHolder" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    HANDLE child =
        StartProcess(std::string("\"") + self + "\" --child HoldWheelUntilEnded " + event);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(library_.disable(a_), 0);  // held by the live process

    TerminateProcess(child, 9);  // no unload, no EnableMouseWheel
    WaitForSingleObject(child, 10000);
    CloseHandle(child);
    CloseHandle(ready);
    EXPECT_EQ(library_.disable(a_), 1);
    EXPECT_FALSE(ArrivesAsWheel(a_));
    EXPECT_EQ(library_.disable(b_), 0);
    EXPECT_EQ(library_.enable(a_), 1);
    EXPECT_TRUE(ArrivesAsWheel(a_));
}

// A thread with a window of its own that calls DisableMouseWheel on it when
// the starting signal is given.
struct Racer {
    WheelFn disable = nullptr;
    HANDLE start = nullptr;  // shared by all racers
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    int result = -1;

    static DWORD WINAPI Run(LPVOID param)
    {
        auto* self = static_cast<Racer*>(param);
        self->window = MakeWindow();
        SetEvent(self->ready);
        WaitForSingleObject(self->start, 10000);
        self->result = self->disable(self->window);
        SetEvent(self->done);
        // The hooked thread lives until its hook is removed.
        WaitForSingleObject(self->finish, 10000);
        DestroyWindow(self->window);
        return 0;
    }
    ~Racer()
    {
        for (HANDLE event : {ready, done, finish})
            CloseHandle(event);
    }
};

TEST_F(WheelTest, OfCallsAtOnceOnlyOneTakesTheRecord)
{
    const int kRacers = 4;
    for (int round = 0; round < 25; ++round) {
        HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Racer racers[kRacers];
        HANDLE threads[kRacers];
        for (int i = 0; i < kRacers; ++i) {
            racers[i].disable = library_.disable;
            racers[i].start = start;
            threads[i] = CreateThread(nullptr, 0, Racer::Run, &racers[i], 0, nullptr);
            WaitForSingleObject(racers[i].ready, 10000);
        }
        SetEvent(start);
        int winners = 0;
        HWND winner = nullptr;
        for (Racer& racer : racers) {
            WaitForSingleObject(racer.done, 10000);
            if (racer.result == 1) {
                ++winners;
                winner = racer.window;
            }
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_EQ(library_.enable(winner), 1);
        for (int i = 0; i < kRacers; ++i) {
            SetEvent(racers[i].finish);
            WaitForSingleObject(threads[i], 10000);
            CloseHandle(threads[i]);
        }
        CloseHandle(start);
        if (winners != 1)
            break;
    }
    // Nothing left recorded or hooked.
    EXPECT_EQ(library_.disable(a_), 1);
    EXPECT_EQ(library_.enable(a_), 1);
    EXPECT_TRUE(ArrivesAsWheel(a_));
}

}  // namespace
