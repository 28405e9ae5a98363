// Starts the command line held in the environment variable QUILL_RUN_LINE,
// byte for byte, waits for it and returns its exit code. Wine escapes double
// quotes in Unix arguments, so scripts hand over exact command lines this way.
#include <windows.h>

#include <vector>

int main()
{
    DWORD size = GetEnvironmentVariableA("QUILL_RUN_LINE", nullptr, 0);
    if (size == 0)
        return 2;
    std::vector<char> line(size);
    GetEnvironmentVariableA("QUILL_RUN_LINE", line.data(), size);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 3;
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}
