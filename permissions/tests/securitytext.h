// Key security as descriptor strings ("D:(A;CI;KA;;;BU)"), for the tests.
#pragma once
#include <windows.h>

#include <string>

// The parts of a key's security named by info, under HKEY_LOCAL_MACHINE in the
// given registry view (0: the caller's own); "error N" when they cannot be read.
std::string KeySecurityText(const char* subkey, SECURITY_INFORMATION info, REGSAM view = 0);

// Creates the key under HKEY_LOCAL_MACHINE (and its parents) and writes the
// access and audit lists of text to it as given, inherited entries included.
bool CreateKeyWithSecurity(const char* subkey, const char* text, REGSAM view = 0);

// Starts the Access launcher (a Windows path) with -OPENKEYS -NOPROGRESS after
// making the machine's ".accda" class key readable only to Users, and checks
// that the permissions program it carries opened the key to them. The key is
// left as it was found.
void CheckOpenKeysOpensTheAccessKeys(const std::string& launcher);
