// File and folder helpers of the Access launcher.
#pragma once
#include <windows.h>
#include <string>

// 1 when the path opens for reading (a folder, or a file held without read
// sharing, gives 0).
int FileExists(const char* path);

// The temporary folder with its trailing backslash; empty on failure.
std::string GetTempFolder();

// SHGetFolderPathA through a run-time bind of shell32. Only when that bind is
// impossible does it fall back to the common program files folder, whatever
// csidl asked for. The buffer (260 bytes) is left alone on failure.
void GetShellFolder(int csidl, char* buffer);

// The local application data folder, or "Failed".
std::string GetLocalAppDataFolder();

// 1 when the type library at the path loads and registers.
int RegisterTypeLibrary(const char* path);
