// Text rules of the sync-conflict check: which lock file to look for and what
// the prompt says.
#pragma once
#include <string>

// Last three characters are ".qm", letter case ignored.
bool HasDataFileExtension(const std::string& path);

// The path with its last three characters replaced by ".LACCDB" (Access 2010
// databases, when the product's install folder is known) or ".LDB".
std::string LockFilePath(const std::string& path, bool accdbLockFiles);

// The file's name after the last backslash, its extension shown as ".QM".
std::string DataFileDisplayName(const std::string& path);

// The whole prompt for a data file that seems open elsewhere.
std::string SyncConflictMessage(const std::string& path);
