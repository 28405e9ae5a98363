// Process, path, file and registry helpers for the Windows-side tests.
#pragma once
#include <windows.h>
#include <string>

// A Unix path as Wine's Z: drive shows it.
std::string WinPath(const std::string& unixPath);

// Starts a program with exactly this command line (CreateProcessA), waits up
// to timeoutMs and gives its exit code. False when it could not start or did
// not end in time (it is then killed).
bool RunProcess(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode);

// Starts a program without waiting; the caller closes the handle.
HANDLE StartProcess(const std::string& commandLine);

// Runs this test executable again as "--child name args"; its exit code, or
// -1 when it could not be run. See QUILL_CHILD.
int RunChild(const char* name, const std::string& args = std::string(),
             DWORD timeoutMs = 60000);

// Child routines: QUILL_CHILD(Name) { ... return code; } defines a routine that
// RunChild("Name") runs in a fresh process (argc/argv hold the extra args).
typedef int (*ChildRoutine)(int argc, char** argv);
struct ChildRegistration {
    ChildRegistration(const char* name, ChildRoutine routine);
};
#define QUILL_CHILD(name)                                                   \
    static int name##_child(int argc, char** argv);                         \
    static ChildRegistration name##_registration(#name, name##_child);      \
    static int name##_child(int argc, char** argv)
int RunRegisteredChild(const char* name, int argc, char** argv);

// Whole-file read and write; ReadWholeFile gives false when absent.
bool ReadWholeFile(const std::string& path, std::string& contents);
bool WriteWholeFile(const std::string& path, const std::string& contents);

// The user's desktop folder as the shell reports it.
std::string DesktopFolder();

// Sets (or, with null, removes) the Windows version Wine reports to processes
// started after this call, through HKCU\Software\Wine "Version".
void SetWineVersion(const char* version);

// A fresh empty folder under the temporary folder.
std::string MakeTempFolder(const char* prefix);

// Removes a folder tree (files and subfolders).
void RemoveFolderTree(const std::string& folder);
