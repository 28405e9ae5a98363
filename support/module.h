// The library's own module handle, kept when a process loads it: dialogs and
// the window hook need it.
#pragma once
#include <windows.h>

extern HINSTANCE g_libraryModule;
