// Where the Access command line is read from: the -CMD key and -VALUE name as
// given on the command line, without any Windows call.
#pragma once
#include <string>

struct CommandKey {
    bool currentUser = false;  // "HKCU\" prefix; else the machine-wide hive
    std::string subkey;
    std::string valueName;
    std::string titleKey;      // subkey\Run-Time Options, read machine-wide
};

// Quotes dropped from both texts, then an "HKLM\" or "HKCU\" prefix (exact
// case) chooses the hive and is removed.
CommandKey SplitCommandKey(const std::string& key, const std::string& valueName);
