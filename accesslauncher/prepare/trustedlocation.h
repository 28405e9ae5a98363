// Access trusted locations of the current user.
#pragma once
#include <string>

// Registers folder as a trusted location of the given Access year, trusting
// its subfolders when asked. Always 1.
int SetTrustedFolderLocation(int year, const std::string& folder, int allowSubfolders);
