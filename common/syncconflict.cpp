/*
 * Decides whether to warn before a data file is opened. The path must lie in a synced folder and
 * carry the data file extension. The file and its lock file must exist, and the lock file must
 * open for writing here. Only then is the user asked whether to go on.
 */
#include "syncconflict.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "cloudfolder.h"
#include "common/settingsreader.h"
#include "syncconflicttext.h"

bool IsExistingFile(const char* path)
{
    const int kRetries = 10;
    // attempt runs from 0 to kRetries, so a busy file is retried for about a second before it
    // counts as missing; a folder gives false at once.
    for (int attempt = 0;; ++attempt) {
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || attempt == kRetries)
            return false;
        Sleep(100);
    }
}

// Access keeps its lock file open while it has the database open here; a lock
// file that opens for writing is held by nobody on this computer.
static bool IsLockFileHeldHere(const std::string& lockPath)
{
    HANDLE lock = CreateFileA(lockPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A lock file that cannot be opened counts as held here, and no prompt is shown for it.
    if (lock == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(lock);
    return false;
}

bool CheckSyncConflict(const char* path)
{
    char copy[512] = "";
    if (path != nullptr)
        lstrcpynA(copy, path, sizeof copy);
    // Strips surrounding quotes; lstrcpynA has already cut a path longer than 511 characters.
    PathUnquoteSpacesA(copy);
    if (copy[0] == 0)
        ReadSetting(kSettingLastQuillmarkOpenedInDataFolder, copy, sizeof copy, "");

    std::string dataFile = copy;
    // The text checks come first, so a path outside a synced folder causes no file access.
    if (!IsInCloudFolder(dataFile.c_str()) || !HasDataFileExtension(dataFile))
        return true;
    if (!IsExistingFile(dataFile.c_str()))
        return true;

    char installDir[MAX_PATH] = "";
    // Read with no default, so only a stored install folder chooses .LACCDB lock files.
    bool accdbLockFiles = ReadSetting(kSettingInstallDir, installDir, sizeof installDir, nullptr) != 0;
    std::string lockPath = LockFilePath(dataFile, accdbLockFiles);
    if (!IsExistingFile(lockPath.c_str()) || IsLockFileHeldHere(lockPath))
        return true;

    std::string message = SyncConflictMessage(dataFile);
    // No is the default button; only Yes goes on.
    return MessageBoxA(nullptr, message.c_str(), "Possible Sharing Conflict",
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
