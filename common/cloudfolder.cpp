#include "cloudfolder.h"

#include <cstring>

namespace {

const char* const kCloudMarkers[] = {"\\Dropbox\\", "\\Google Drive\\", "\\GoogleDrive\\"};

// Only A to Z fold: the system code page's other letters compare exactly.
char FoldAsciiLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsIgnoringAsciiCase(const char* text, const char* marker)
{
    size_t markerLength = std::strlen(marker);
    for (const char* start = text; *start; ++start) {
        size_t k = 0;
        while (k < markerLength && start[k] && FoldAsciiLetter(start[k]) == FoldAsciiLetter(marker[k]))
            ++k;
        if (k == markerLength)
            return true;
    }
    return false;
}

}  // namespace

bool IsInCloudFolder(const char* path)
{
    if (path == nullptr)
        return false;
    for (const char* marker : kCloudMarkers) {
        if (ContainsIgnoringAsciiCase(path, marker))
            return true;
    }
    return false;
}
