#include "wheelhook.h"

#include "support/module.h"

// One value for every process that loads the library, so that only one
// window at a time has the wheel blocked.
HWND g_hookedWindow __attribute__((section(".shr"), shared)) = nullptr;

namespace {

// Only the process that installed the hook can remove it.
HHOOK g_wheelHook = nullptr;
// The record this process made, so that it never clears another's.
HWND g_ownWindow = nullptr;

LRESULT CALLBACK NullWheelMessages(int code, WPARAM removal, LPARAM messageRecord)
{
    if (code >= 0) {
        MSG* message = reinterpret_cast<MSG*>(messageRecord);
        if (message->message == WM_MOUSEWHEEL) {
            message->message = WM_NULL;
            message->wParam = 0;
            message->lParam = 0;
        }
    }
    return CallNextHookEx(g_wheelHook, code, removal, messageRecord);
}

HWND RecordedWindow()
{
    return static_cast<HWND>(
        InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&g_hookedWindow),
                                          nullptr, nullptr));
}

// Replaces the record by to when it still holds from.
bool SwapRecord(HWND from, HWND to)
{
    return InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&g_hookedWindow),
                                             to, from) == from;
}

// Takes the record for window. A recorded window that no longer exists was
// left by a process that ended without unloading the library (Access
// crashed or was ended): the system took its hook with it, so the record is
// free.
bool ClaimRecord(HWND window)
{
    for (;;) {
        HWND recorded = RecordedWindow();
        if (recorded != nullptr && IsWindow(recorded))
            return false;
        if (SwapRecord(recorded, window))
            return true;
    }
}

void DropOwnHook()
{
    if (g_wheelHook != nullptr)
        UnhookWindowsHookEx(g_wheelHook);
    g_wheelHook = nullptr;
    g_ownWindow = nullptr;
}

}  // namespace

extern "C" int WINAPI DisableMouseWheel(HWND window)
{
    // Thread 0 would hook every thread of the desktop.
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == 0)
        return 0;
    if (!ClaimRecord(window))
        return 0;
    // A hook of this process whose window has gone goes with its record.
    DropOwnHook();
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, NullWheelMessages, g_libraryModule, thread);
    if (hook == nullptr) {
        SwapRecord(window, nullptr);
        return 0;
    }
    g_wheelHook = hook;
    g_ownWindow = window;
    return 1;
}

extern "C" int WINAPI EnableMouseWheel(HWND window)
{
    if (window == nullptr || window != RecordedWindow())
        return 0;
    if (g_wheelHook == nullptr || window != g_ownWindow || !UnhookWindowsHookEx(g_wheelHook))
        return 0;
    g_wheelHook = nullptr;
    g_ownWindow = nullptr;
    SwapRecord(window, nullptr);
    return 1;
}

void ReleaseWheelHookOnUnload()
{
    // Only the process that holds the hook has anything to release. Its hook
    // procedure goes with the library, so the record is cleared even when
    // the hook is already gone (its thread ended first); a record left set
    // would refuse every later DisableMouseWheel on the machine.
    if (g_wheelHook == nullptr)
        return;
    HWND own = g_ownWindow;
    DropOwnHook();
    SwapRecord(own, nullptr);
}
