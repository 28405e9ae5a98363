// Where Windows Installer has put the Access 2010 runtime's MSACCESS.EXE.
#pragma once
#include <cstdint>
#include <string>

// The installed path, or empty. The preferred language (when > 0) is tried
// before the fixed language list. msi.dll is bound at run time, so a system
// without it simply has no runtime.
std::string GetAccessRuntimeLocation(int32_t preferredLanguage);
