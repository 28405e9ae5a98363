// The launcher program: binds the support library, checks it and the Windows
// version, and asks the library to start the product.
#pragma once
#include <windows.h>

typedef LONG(WINAPI* GetVersionNumberProc)();
typedef LONG(WINAPI* GetWindowsVersionProc)(char* buffer);
typedef LONG(WINAPI* RunQuillmarkProc)(LONG demo, char* path);
typedef LONG(WINAPI* UpdateSourcePathInInstallLogProc)();

struct SupportLibrary {
    HMODULE module;
    GetVersionNumberProc getVersionNumber;
    GetWindowsVersionProc getWindowsVersion;
    RunQuillmarkProc runQuillmark;
    RunQuillmarkProc runQuillmark6;  // bound so a library without it is refused
    UpdateSourcePathInInstallLogProc updateSourcePathInInstallLog;
};

const LONG kMinimumLibraryVersion = 50000;

// Loads "Quillmark32.DLL" and binds its five entry points; false (and nothing
// left loaded) when one is missing or the library is older than 50000.
bool BindSupportLibrary(SupportLibrary& library);

// Everything the program does for a command line (the text after the program
// name). Returns the exit code, always 0.
int RunLauncher(const char* commandLine);
