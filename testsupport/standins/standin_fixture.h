// Stand-ins of Access for the launcher's tests: the runtime packages, full
// version registrations, copies of the stand-in programs and what they saw.
#pragma once
#include <windows.h>

#include <string>

// A built stand-in file (MSACCESS.EXE, hoist32.exe, AccessRuntime0409.msi...).
std::string StandInPath(const char* name);

// msiexec /i or /x of the runtime stand-in of one language ("0409"), quietly.
bool InstallRuntime(const char* lang);
bool RemoveRuntime(const char* lang);

// Where the runtime stand-in of that language puts its MSACCESS.EXE.
std::string RuntimeExePath(const char* lang);

// Copies a stand-in program into folder under the given file name.
bool CopyStandIn(const char* standIn, const std::string& folder, const char* fileName);

// Registers a full Access (version 14 or 15) whose MSACCESS.EXE is in folder;
// null folder removes the registration.
void RegisterFullAccess(int version, const char* folder);

// The command line a stand-in program at that path received ("" if none).
std::string RecordedCommandLine(const std::string& exePath);

// Ends every stand-in process that is still running.
void EndStandIns();

// Ends every process with that file name.
void EndProcessesNamed(const char* fileName);

// Whether a process with that file name ("Ambrel3_2010.exe") is running.
bool IsProcessRunning(const char* fileName);
