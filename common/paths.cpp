/*
 * Finds the folder part of a path, asking the file system whether the path is itself a folder.
 */
#include "paths.h"

#include <windows.h>

#include <cstring>

bool IsExistingFolder(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return false;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool GetFolderOfPath(const char* path, char* out, size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return false;
    out[0] = 0;
    if (path == nullptr)
        return false;
    size_t length = std::strlen(path);
    size_t keep;
    // An existing folder is copied whole, as given, with no backslash added.
    if (IsExistingFolder(path)) {
        keep = length;
    } else {
        // Otherwise the folder ends at the last backslash: "C:\x.qm" keeps "C:\". A path of three
        // characters or fewer, or one whose last backslash is at index 0 or 1, has none.
        if (length <= 3)
            return false;
        const char* last = std::strrchr(path, '\\');
        // A backslash among the first two characters leaves no folder.
        if (last == nullptr || last - path + 1 < 3)
            return false;
        keep = static_cast<size_t>(last - path) + 1;
    }
    // keep must leave room for the NUL.
    if (keep >= outSize)
        return false;
    std::memcpy(out, path, keep);
    out[keep] = 0;
    return true;
}
