/*
 * Tells whether a path lies in a synced folder by searching it for each folder marker, A to Z
 * compared without regard to case.
 */
#include "cloudfolder.h"

#include "asciitext.h"

namespace {

// Backslashes on both sides match whole folder names only: "C:\MyDropbox\x" does not match.
const char* const kCloudMarkers[] = {"\\Dropbox\\", "\\Google Drive\\", "\\GoogleDrive\\"};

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
