#include "permissionsprogram.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/handle.h"

namespace {

const int kPermissionsResource = 133;
const char kPermissionsType[] = "BIN";
const char kPermissionsFile[] = "AmbrelPermissions.exe";

// The temporary folder as GetTempPathA gives it; empty when it gives nothing.
std::string TempFolder()
{
    std::vector<char> buffer(2048, 0);
    DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.assign(length + 1, 0);
        DWORD again = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
        // The variable may have grown in between; a cut text is no folder.
        if (again >= buffer.size())
            return std::string();
    }
    return std::string(buffer.data());
}

// True when the file behind handle holds exactly these bytes.
bool HoldsExactly(HANDLE file, const void* bytes, DWORD size)
{
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file, &fileSize) || fileSize.QuadPart != size)
        return false;
    std::vector<char> onDisk(size);
    DWORD read = 0;
    if (size != 0 && (!ReadFile(file, onDisk.data(), size, &read, nullptr) || read != size))
        return false;
    return size == 0 || std::memcmp(onDisk.data(), bytes, size) == 0;
}

// Writes the copy, then holds it open against writing and deleting by anyone
// until the program has ended: it is started with administrator rights, so
// another program must not swap it in the meantime. Nothing is started when
// the bytes on disk are not the carried program.
void ExtractAndRun(const std::string& path, int showProgress)
{
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(kPermissionsResource), kPermissionsType);
    if (found == nullptr)
        return;
    DWORD size = SizeofResource(self, found);
    HGLOBAL loaded = LoadResource(self, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        return;

    {
        FileHandle copy(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!copy)
            return;
        DWORD written = 0;
        WriteFile(copy.get(), bytes, size, &written, nullptr);
    }

    // Read sharing only: the loader can still open it to run it.
    FileHandle guard(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!guard || !HoldsExactly(guard.get(), bytes, size))
        return;

    SHELLEXECUTEINFOA info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = path.c_str();
    info.lpParameters = showProgress == 0 ? "noprogress" : "";
    info.nShow = SW_SHOWNORMAL;
    // A refused elevation leaves no process: the repair is then skipped.
    ShellExecuteExA(&info);
    if (info.hProcess != nullptr) {
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
}

}  // namespace

void RunAmbrelPermissions(int showProgress)
{
    // Without a temporary folder the bare name would put an elevated program
    // in whatever folder is current, beside whatever DLLs lie there.
    std::string folder = TempFolder();
    if (folder.empty())
        return;
    std::string path = folder + kPermissionsFile;
    ExtractAndRun(path, showProgress);
    DeleteFileA(path.c_str());
}
