#include "wheelhook.h"

#include "support/module.h"

// One value for every process that loads the library, so that only one
// window at a time has the wheel blocked.
HWND g_hookedWindow __attribute__((section(".shr"), shared)) = nullptr;

namespace {

// Only the process that installed the hook can remove it.
HHOOK g_wheelHook = nullptr;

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

}  // namespace

extern "C" int WINAPI DisableMouseWheel(HWND window)
{
    if (g_hookedWindow != nullptr)
        return 0;
    // Thread 0 would hook every thread of the desktop.
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == 0)
        return 0;
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, NullWheelMessages, g_libraryModule, thread);
    if (hook == nullptr)
        return 0;
    g_wheelHook = hook;
    g_hookedWindow = window;
    return 1;
}

extern "C" int WINAPI EnableMouseWheel(HWND window)
{
    if (window == nullptr || window != g_hookedWindow)
        return 0;
    if (!UnhookWindowsHookEx(g_wheelHook))
        return 0;
    g_wheelHook = nullptr;
    g_hookedWindow = nullptr;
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
    UnhookWindowsHookEx(g_wheelHook);
    g_wheelHook = nullptr;
    g_hookedWindow = nullptr;
}
