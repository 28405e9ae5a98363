// Keeps mouse-wheel messages from the windows of one thread. One hook at a
// time for the whole system: the hooked window is shared by every process
// that loads the library.
#pragma once
#include <windows.h>

// 1 when the hook was installed; 0 when one is recorded already or installing
// failed.
extern "C" int WINAPI DisableMouseWheel(HWND window);

// 1 when the hook was removed; 0 for another window, or when this process did
// not install it.
extern "C" int WINAPI EnableMouseWheel(HWND window);

// On unload: a hook this process installed must not outlive its procedure.
void ReleaseWheelHookOnUnload();
