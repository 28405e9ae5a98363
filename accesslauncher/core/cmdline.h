// The Windows side of the Access command line: the registry command line and
// the rewrites that need the user's folders and environment.
#pragma once
#include <string>

// Reads the Access command line from key\valueName (HKLM unless the key starts
// "HKCU\") and, when that worked, the title from HKLM key\Run-Time Options.
// Returns the first read's error code; outputs stay as they were on failure.
long ReadRegistryCommandLine(const std::string& key, const std::string& valueName,
                             std::string& accessCmdLine, std::string& applicationTitle);

// The database moved into the local application data folder.
std::string ApplyWindowsProfile(const std::string& accessCmdLine,
                                const std::string& parsedCmdLine);

// %APPDATA%, %USERNAME% (empty when unset) and %LOCALAPPDATA% replaced.
std::string ExpandPlaceholders(const std::string& accessCmdLine);
