// Resets the permissions of one registry key so that the built-in Users group
// may change it and everything below it.
#pragma once
#include <windows.h>

// Drops every entry set on the key itself from its access and audit lists
// (inherited entries stay) and grants Users (S-1-5-32-545) full control,
// inherited by subkeys. Protection and owner are left as they were. False
// when the key is missing or its security cannot be read or written.
bool ResetKeyPermissions(HKEY root, const char* subkey);

// Asks for the right to change audit lists for this process; false when the
// account does not hold it.
bool EnableSecurityPrivilege();
