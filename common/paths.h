// Path helpers shared by the library and the launcher program.
#pragma once
#include <cstddef>

// True when path names an existing folder; null or empty gives false.
bool IsExistingFolder(const char* path);

// The folder of a path with its trailing backslash, or the path itself when
// it is a folder. out (outSize bytes) is emptied first; false when there is
// no folder part or it does not fit.
bool GetFolderOfPath(const char* path, char* out, size_t outSize);
