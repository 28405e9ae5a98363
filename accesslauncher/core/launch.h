// The launch sequence, run on the worker thread. It always ends by posting
// WM_CLOSE to the main window, whose handle is the thread parameter.
#pragma once
#include <windows.h>

DWORD WINAPI RunLaunchSequence(LPVOID mainWindow);
