// Small system services for the front end, and the routines the library's
// own start and data-file code share.
#pragma once
#include <windows.h>

const int kLibraryVersionNumber = 50000;

extern "C" int WINAPI GetVersionNumber();
// out: 260 bytes. Non-zero when a version text was produced.
extern "C" int WINAPI GetWindowsVersion(char* out);
// The caller removes the arguments: declared that way by its callers.
extern "C" int __cdecl GetSystemPath(int csidl, char* out);
// -1 (true) or 0, as the front end's Booleans.
extern "C" int WINAPI DirExists(const char* path);
extern "C" int WINAPI MakeDirExist(const char* path);
// Exported as StartService and StopService, which <windows.h> takes as macros.
// 1 when the service's state could be queried, else 0.
extern "C" int WINAPI StartNamedService(const char* name);
extern "C" int WINAPI StopNamedService(const char* name);
extern "C" void WINAPI DeleteLDBFiles();

// A REG_SZ value, or a REG_DWORD one as signed decimal text, into out
// (outSize bytes, emptied first). False when missing, of another type, or too
// large for out.
bool ReadRegistryText(HKEY hive, const char* keyPath, const char* valueName, char* out,
                      DWORD outSize);
