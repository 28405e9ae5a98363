// Test stand-in for the permissions program, carried as "BIN" 133 by the
// test executable. It records its command line and whether others could
// write or delete its file while it ran to "<its own path>.seen.txt", then
// ends after half a second.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);

    HANDLE writer = CreateFileA(self, GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool writable = writer != INVALID_HANDLE_VALUE;
    if (writable)
        CloseHandle(writer);
    bool deletable = DeleteFileA(self) != FALSE;

    std::string seen = std::string(GetCommandLineA()) + "\nwritable=" + (writable ? "1" : "0") +
                       " deletable=" + (deletable ? "1" : "0");
    HANDLE record = CreateFileA((std::string(self) + ".seen.txt").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (record != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(record, seen.data(), static_cast<DWORD>(seen.size()), &written, nullptr);
        CloseHandle(record);
    }
    Sleep(500);
    return 0;
}
