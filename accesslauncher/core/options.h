// The launcher's options and the text rules on the Access command line. No
// Windows call here: the callers pass in what Windows would supply.
#pragma once
#include <cstdint>
#include <string>

struct LaunchOptions {
    int openKeys = 0;
    int capture = 0;
    int restore = 0;
    int noProgress = 0;
    int32_t showMode = 3;  // SW_SHOWMAXIMIZED; -MIN gives 2, -NORMAL 1
    int logging = 0;       // copied into the process-wide logging flag
    int subfolders = 0;
    int bWindowsProfile = 0;
    int waitForAccessToClose = 0;
    int32_t lang = 0;
    int32_t waitMs = 15000;
    std::string cmdKey;
    std::string valueName = "CmdLine";
    std::string trustedFolder;
    std::string secFile;
    std::string parsedCmdLine;
};

// Reads the options off the front of the command line copy; what follows the
// last option is parsedCmdLine. Never fails: a malformed option ends the list.
void ParseCommandLine(const char* commandLineCopy, LaunchOptions& options);

// Drops one leading and one trailing double quote.
std::string StripQuotes(const std::string& text);

// Drops leading spaces (0x20 only).
std::string TrimLeadingSpaces(const std::string& text);

// The database named by an Access command line, lower-cased; empty if none.
std::string ExtractDatabasePath(const std::string& accessCmdLine);

// Moves the database into localAppData (the folder, or "Failed") and puts
// parsedCmdLine after it.
std::string RewriteForWindowsProfile(const std::string& accessCmdLine,
                                     const std::string& parsedCmdLine,
                                     const std::string& localAppData);

// Replaces every %APPDATA%, %USERNAME% and %LOCALAPPDATA% (case-sensitive).
std::string ExpandPlaceholderValues(const std::string& accessCmdLine, const std::string& appData,
                                    const std::string& userName,
                                    const std::string& localAppData);

// ASCII-only case rules, as the Access command line is compared byte by byte.
std::string AsciiUpper(std::string text);
std::string AsciiLower(std::string text);
bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b);
