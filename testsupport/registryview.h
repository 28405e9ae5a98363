// The registry views and folders as our 32-bit programs see them, so that a
// test asserts the same behaviour on 32- and on 64-bit Windows.
#pragma once
#include <windows.h>

#include <string>

// True when this (32-bit) process runs on 64-bit Windows.
bool RunsOnWow64();

// Where Windows Installer keeps its own data (component paths, products): the
// 64-bit view on 64-bit Windows, where its service is 64-bit; the one view
// otherwise. KEY_WOW64_64KEY or 0, to or into an access mask.
REGSAM InstallerDataView();

// The view that holds what our programs write under HKLM\SOFTWARE, for a
// reader that asks for it explicitly (KEY_WOW64_32KEY on 64-bit Windows).
REGSAM ProgramsView();

// The key under which a 64-bit reader finds what our programs write to
// HKLM\SOFTWARE\<rest>: "SOFTWARE\Wow6432Node\<rest>" on 64-bit Windows.
std::string NativeSoftwareKey(const std::string& rest);

// A shell folder as a 32-bit program gets it (CSIDL_PROGRAM_FILES gives
// "Program Files (x86)" on 64-bit Windows), without a trailing backslash.
std::string ShellFolder(int csidl);

// An environment variable's text, "(none)" when it is not set. On 64-bit
// Windows "ProgramFiles(x86)" and "CommonProgramFiles(x86)" name the folders
// of 32-bit programs.
std::string EnvironmentText(const char* name);

// The view our programs open a key in: Windows Installer's data in
// InstallerDataView(), everything else in the caller's own (0).
REGSAM ProgramKeyView(HKEY root, const std::string& subkey);
