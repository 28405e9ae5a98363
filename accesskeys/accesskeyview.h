// The registry view in which a key of the Access list lives for our 32-bit
// programs. Windows only.
#pragma once
#include <windows.h>

// Windows Installer's own data (its component paths) is kept by its 64-bit
// service in the 64-bit view on 64-bit Windows, where a plain 32-bit open would
// land in Wow6432Node and nothing reads it: KEY_WOW64_64KEY for those keys
// under HKEY_LOCAL_MACHINE there, 0 (the caller's own view) for everything
// else and on 32-bit Windows. To be or'ed into the access mask of an open.
REGSAM RegistryViewOf(HKEY root, const char* subkey);
