// Starting Access (or the older launcher), finding its main window, waiting
// for it, and telling whether any Access runs.
#pragma once
#include <windows.h>

#include "registry.h"

// Starts exe with args (null = none) and the ShowWindow command showMode:
// through the shell from Vista on, with CreateProcessA before. Returns the
// process id (0 when nothing started); *process receives its handle or null.
DWORD LaunchProgram(int showMode, const OsKind& os, const char* exe, const char* args,
                    HANDLE* process);

// The process's top-level window of class "OMain" (any letter case), or null.
HWND FindAccessMainWindow(DWORD processId);

// Polls for the main window once a second, at most 60 times, stopping early
// when the process ends. Once found, waits for the process to exit or waitMs
// (0 = without limit) to pass. Logs the outcome; true when found.
bool WaitForAccessMainWindow(DWORD processId, HANDLE process, int waitMs);

// 1 when a running process's main module is named exactly MSACCESS.EXE.
int IsAccessRunning();
