// Registry and system primitives of the Access launcher. Registry routines
// return the Win32 error code of the first failing call (0 on success), show
// nothing and log nothing; outputs are written only on success.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "accesskeyview.h"
#include "common/handle.h"

const REGSAM kReadAccess = KEY_READ;               // 0x20019
const REGSAM kWriteAccess = KEY_READ | KEY_WRITE;  // 0x2001F

// GetVersionExA's result (1 = success); outputs written only on success.
BOOL GetOsVersion(DWORD* major, DWORD* minor, DWORD* platformId);

// What kind of Windows this is, read once at construction.
struct OsKind {
    OsKind();
    bool isMajor4;
    bool isVistaOrLater;
    bool isWin9x;
};


// A REG_SZ or REG_EXPAND_SZ value (at most 4096 bytes with its NUL); typeOut,
// when given, gets which of the two it is.
LONG ReadRegString(HKEY root, const char* subkey, const char* valueName, std::string& out,
                   DWORD* typeOut = nullptr);
LONG ReadRegDword(HKEY root, const char* subkey, const char* valueName, DWORD& out);
// type: REG_SZ, or REG_EXPAND_SZ for a text that names variables to expand.
LONG WriteRegString(HKEY root, const char* subkey, const char* valueName, const char* text,
                    int createFlag, DWORD type = REG_SZ);
LONG WriteRegDword(HKEY root, const char* subkey, const char* valueName, DWORD value);

// Per-user class registration (HKCU\SOFTWARE\Classes) except on major version
// 4, where the classes root itself is written.
LONG WriteClassesString(const OsKind& os, const char* subkey, const char* valueName,
                        const char* text);
LONG WriteClassesDword(const OsKind& os, const char* subkey, const char* valueName, DWORD value);

LONG DeleteRegTree(HKEY parent, const char* name);
LONG DeleteClassesTree(const char* path);

// False when the key cannot be opened.
bool EnumRegSubkeys(HKEY root, const char* path, std::vector<std::string>& names);
