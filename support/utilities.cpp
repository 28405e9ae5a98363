#include "support/utilities.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/cloudfolder.h"
#include "common/handle.h"
#include "common/paths.h"
#include "common/settingsreader.h"
#include "support/systemlibs.h"

namespace {

const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Opens a service and asks for the state change it needs; 0 when any
// step fails.
enum class ServiceRequest { kStart, kStop };

int RequestServiceState(const char* name, ServiceRequest request)
{
    if (name == nullptr)
        return 0;
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager.get())
        return 0;
    // The access the product has always asked for: the standard rights (delete,
    // read and write of the security, ownership) with query and change of the
    // configuration, query of the status, the dependents, start and stop. It
    // is far more than start and stop, so in practice only an administrator
    // gets the service opened.
    const DWORD kServiceAccess = 0xF003F;
    ServiceHandle service(OpenServiceA(manager.get(), name, kServiceAccess));
    if (!service.get())
        return 0;
    SERVICE_STATUS_PROCESS status;
    ZeroMemory(&status, sizeof status);
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof status, &needed))
        return 0;
    // Whether the request works is not ours to judge: the caller only asked.
    if (request == ServiceRequest::kStart) {
        if (status.dwCurrentState != SERVICE_RUNNING)
            StartServiceA(service.get(), 0, nullptr);
    } else if (status.dwCurrentState != SERVICE_STOPPED) {
        SERVICE_STATUS stopped;
        ControlService(service.get(), SERVICE_CONTROL_STOP, &stopped);
    }
    return 1;
}

// The path of a shell folder into out (MAX_PATH bytes); out stays as it was
// when the folder is unknown.
void ShellFolderPath(int csidl, char* out)
{
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || items == nullptr)
        return;
    if (!SHGetPathFromIDListA(items, out))
        out[0] = 0;
    IMalloc* shellAllocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellAllocator)) && shellAllocator != nullptr) {
        shellAllocator->Free(items);
        shellAllocator->Release();
    }
}

// The data file's path with its ".qm" replaced; false for another extension.
bool ReplaceQmExtension(const std::string& dataFile, const char* extension, std::string& out)
{
    if (dataFile.size() < 3 || lstrcmpiA(dataFile.c_str() + dataFile.size() - 3, ".qm") != 0)
        return false;
    out = dataFile.substr(0, dataFile.size() - 3) + extension;
    return true;
}

// Deletes the files matching pattern in folder; files in use stay.
void DeleteMatchingFiles(const std::string& folder, const std::string& pattern)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

bool ReadRegistryText(HKEY hive, const char* keyPath, const char* valueName, char* out,
                      DWORD outSize)
{
    if (out == nullptr || outSize == 0)
        return false;
    out[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool ok = false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        if (type == REG_SZ && size <= outSize) {
            ok = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(out),
                                  &size) == ERROR_SUCCESS;
            // A stored text need not end with its NUL.
            if (ok && size < outSize)
                out[size] = 0;
            else if (ok && out[outSize - 1] != 0)
                ok = false;
            if (!ok)
                out[0] = 0;
        } else if (type == REG_DWORD) {
            DWORD number = 0;
            size = sizeof number;
            if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&number),
                                 &size) == ERROR_SUCCESS) {
                int written = std::snprintf(out, outSize, "%ld", static_cast<long>(number));
                ok = written > 0 && static_cast<DWORD>(written) < outSize;
                if (!ok)
                    out[0] = 0;
            }
        }
    }
    RegCloseKey(key);
    return ok;
}

int WINAPI GetVersionNumber()
{
    return kLibraryVersionNumber;
}

int WINAPI GetWindowsVersion(char* out)
{
    if (out == nullptr)
        return 0;
    const DWORD outSize = MAX_PATH;
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);

    // Windows 8.1 and later tell programs without a compatibility manifest
    // 6.2; the registry knows better.
    if (info.dwMajorVersion == 6) {
        if (ReadRegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CurrentMajorVersionNumber",
                             out, outSize)) {
            size_t length = std::strlen(out);
            if (length + 2 > outSize)
                return 0;
            out[length] = '.';
            out[length + 1] = 0;
            return ReadRegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey,
                                    "CurrentMinorVersionNumber", out + length + 1,
                                    static_cast<DWORD>(outSize - length - 1))
                       ? 1
                       : 0;
        }
        if (ReadRegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CurrentVersion", out,
                             outSize))
            return 1;
    }
    char minor[16];
    int minorLength = std::snprintf(minor, sizeof minor, "%lu", info.dwMinorVersion);
    std::snprintf(out, outSize, "%lu.%s", info.dwMajorVersion, minor);
    return minorLength + 1;
}

int __cdecl GetSystemPath(int csidl, char* out)
{
    if (out == nullptr)
        return 0;
    out[0] = 0;
    ShellFolderPath(csidl, out);
    // The user's own folder stands in when the all-users one is missing.
    if (out[0] == 0 && csidl == CSIDL_COMMON_STARTMENU)
        ShellFolderPath(CSIDL_STARTMENU, out);
    else if (out[0] == 0 && csidl == CSIDL_COMMON_DESKTOPDIRECTORY)
        ShellFolderPath(CSIDL_DESKTOPDIRECTORY, out);
    return out[0] != 0 ? 1 : 0;
}

int WINAPI DirExists(const char* path)
{
    return IsExistingFolder(path) ? -1 : 0;
}

int WINAPI MakeDirExist(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return 0;
    char folder[MAX_PATH];
    size_t length = std::strlen(path);
    if (length > MAX_PATH - 2)
        return 0;
    std::memcpy(folder, path, length + 1);
    if (folder[length - 1] != '\\') {
        folder[length] = '\\';
        folder[length + 1] = 0;
    }
    BOOL made = systemlibs::MakeSureDirectoryPathExists(folder);
    return made && IsExistingFolder(folder) ? -1 : 0;
}

int WINAPI StartNamedService(const char* name)
{
    return RequestServiceState(name, ServiceRequest::kStart);
}

int WINAPI StopNamedService(const char* name)
{
    return RequestServiceState(name, ServiceRequest::kStop);
}

void WINAPI DeleteLDBFiles()
{
    try {
        char text[MAX_PATH];
        bool hasInstallDir = ReadSetting(kSettingInstallDir, text, sizeof text, "") != 0;

        char dataFile[MAX_PATH];
        if (ReadSetting(kSettingLastQuillmarkOpenedInDataFolder, dataFile, sizeof dataFile, "") ==
            0)
            return;
        char folderText[MAX_PATH];
        if (!GetFolderOfPath(dataFile, folderText, sizeof folderText))
            return;
        std::string folder(folderText);
        if (folder.back() != '\\')
            folder += '\\';
        bool cloud = IsInCloudFolder(dataFile);

        // In a synced folder other machines' lock files must stay: only the
        // last data file's own lock files go.
        std::string pattern = folder + "*.ldb";
        if (cloud && !hasInstallDir && !ReplaceQmExtension(dataFile, ".LDB", pattern))
            return;
        DeleteMatchingFiles(folder, pattern);

        pattern = folder + "*.laccdb";
        if (cloud && !ReplaceQmExtension(dataFile, ".laccdb", pattern))
            return;
        DeleteMatchingFiles(folder, pattern);
    } catch (...) {
        // Out of memory: nothing more is deleted.
    }
}
