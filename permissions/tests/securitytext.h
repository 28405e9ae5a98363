// The -OPENKEYS check that the built and the signed launcher share. Key
// security as descriptor strings comes from testregistry.h.
#pragma once
#include <windows.h>

#include <string>

#include "testregistry.h"

// Starts the Access launcher (a Windows path) with -OPENKEYS -NOPROGRESS after
// making the machine's ".accda" class key readable only to Users, and checks
// that the permissions program it carries opened the key to them. The key is
// left as it was found.
void CheckOpenKeysOpensTheAccessKeys(const std::string& launcher);
