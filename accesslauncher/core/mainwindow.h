// Program entry of the Access launcher: the command line copy, the hidden
// main window that owns the start timer, and the message loop.
#pragma once
#include <windows.h>

// Written once on the main thread before the worker starts; read-only after.
extern const char* g_commandLineCopy;
extern HINSTANCE g_instance;

// Everything WinMain does; returns the exit code (always 0).
int RunAmbrel(HINSTANCE instance, const char* commandLine);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
