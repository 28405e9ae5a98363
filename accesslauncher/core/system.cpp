/*
 * Small file and folder helpers built on Win32 and shell calls. On failure each gives a neutral
 * result (0, an empty string, "Failed" or an untouched buffer) instead of an error code.
 */
#include "system.h"

#include <oleauto.h>
#include <shlobj.h>

#include <memory>
#include <new>

#include "registry.h"

int FileExists(const char* path)
{
    // Read access is asked with read sharing only, so a file that another handle holds open for
    // writing does not count.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(file);
    return 1;
}

std::string GetTempFolder()
{
    // The first call returns the size needed including the NUL, and the second returns the length
    // without it. A length not below size means the path no longer fits the buffer.
    DWORD size = GetTempPathA(0, nullptr);
    if (size == 0)
        return std::string();
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        return std::string();
    DWORD length = GetTempPathA(size, buffer.get());
    if (length == 0 || length >= size)
        return std::string();
    return std::string(buffer.get(), length);
}

typedef HRESULT(WINAPI* SHGetFolderPathAFn)(HWND, int, HANDLE, DWORD, LPSTR);

void GetShellFolder(int csidl, char* buffer)
{
    // Only when shell32 or its SHGetFolderPathA export is missing does the registry fallback below
    // run.
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (shell != nullptr) {
        SHGetFolderPathAFn getFolder =
            reinterpret_cast<SHGetFolderPathAFn>(GetProcAddress(shell, "SHGetFolderPathA"));
        if (getFolder != nullptr) {
            // The shell empties its buffer when it fails; the caller's text
            // is only replaced by a folder that was found.
            char folder[MAX_PATH] = "";
            if (getFolder(nullptr, csidl, nullptr, 0, folder) == S_OK)
                lstrcpynA(buffer, folder, MAX_PATH);
            FreeLibrary(shell);
            return;
        }
        FreeLibrary(shell);
    }
    std::string commonFiles;
    if (ReadRegString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                      "CommonFilesDir", commonFiles) == ERROR_SUCCESS)
        lstrcpynA(buffer, commonFiles.c_str(), MAX_PATH);
}

std::string GetLocalAppDataFolder()
{
    char folder[MAX_PATH] = "";
    // Unlike GetShellFolder, this calls SHGetFolderPathA directly and has no fallback.
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder)))
        return "Failed";
    return folder;
}

int RegisterTypeLibrary(const char* path)
{
    const int kChars = 2048;
    // The trailing () zero-fills the buffer, so the slot kept free stays a NUL.
    std::unique_ptr<wchar_t[]> widePath(new (std::nothrow) wchar_t[kChars]());
    if (!widePath)
        return 0;
    // One character is kept for the terminating NUL of an over-long path.
    MultiByteToWideChar(CP_ACP, 0, path, -1, widePath.get(), kChars - 1);
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLib(widePath.get(), &library)) || library == nullptr)
        return 0;
    HRESULT hr = RegisterTypeLib(library, widePath.get(), nullptr);
    // The library is released whether or not registration succeeded.
    library->Release();
    return SUCCEEDED(hr) ? 1 : 0;
}
