/*
 * Connects the command-line helpers to Windows. The location from SplitCommandKey is read with
 * ReadRegString, and the profile and placeholder rewrites get the local application data folder
 * and environment values from here.
 */
#include "cmdline.h"

#include <windows.h>

#include <vector>

#include "commandkey.h"
#include "options.h"
#include "registry.h"
#include "system.h"

long ReadRegistryCommandLine(const std::string& key, const std::string& valueName,
                             std::string& accessCmdLine, std::string& applicationTitle)
{
    CommandKey where = SplitCommandKey(key, valueName);
    HKEY root = where.currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    LONG result = ReadRegString(root, where.subkey.c_str(), where.valueName.c_str(), accessCmdLine);
    // The title read's result is ignored, so a missing TitleBar leaves applicationTitle as it was.
    if (result == ERROR_SUCCESS) {
        // The title always comes from the machine-wide key.
        ReadRegString(HKEY_LOCAL_MACHINE, where.titleKey.c_str(), "TitleBar", applicationTitle);
    }
    return result;
}

std::string ApplyWindowsProfile(const std::string& accessCmdLine,
                                const std::string& parsedCmdLine)
{
    return RewriteForWindowsProfile(accessCmdLine, parsedCmdLine, GetLocalAppDataFolder());
}

// The first call gives the size including the terminator, the second the length without it. A
// length above the first size means the value grew in between, which yields empty. Example: a
// 20-character value gives 21, then 20.
static std::string EnvironmentText(const char* name)
{
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return std::string();
    std::vector<char> value(size + 1, 0);
    DWORD length = GetEnvironmentVariableA(name, value.data(), size + 1);
    if (length == 0 || length > size)
        return std::string();
    return std::string(value.data(), length);
}

std::string ExpandPlaceholders(const std::string& accessCmdLine)
{
    char localAppData[MAX_PATH] = {0};
    GetShellFolder(28, localAppData);  // CSIDL_LOCAL_APPDATA
    // Forces termination whatever GetShellFolder leaves in the buffer, which stays empty when
    // nothing is written.
    localAppData[MAX_PATH - 1] = 0;
    return ExpandPlaceholderValues(accessCmdLine, EnvironmentText("APPDATA"),
                                   EnvironmentText("USERNAME"), localAppData);
}
