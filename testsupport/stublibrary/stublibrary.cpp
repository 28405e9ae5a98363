// A stand-in for the support library as the launcher program binds it. Each
// call is appended as a line to the file named by QUILLMARK_STUB_LOG; what it
// answers comes from QUILLMARK_STUB_VERSION and QUILLMARK_STUB_WINDOWS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string Environment(const char* name, const char* fallback)
{
    char value[512];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value) : std::string(fallback);
}

static void Record(const std::string& line)
{
    std::string path = Environment("QUILLMARK_STUB_LOG", "");
    if (path.empty())
        return;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

extern "C" {

// The exports the launcher program looks up.
__declspec(dllexport) LONG WINAPI GetVersionNumber();
__declspec(dllexport) LONG WINAPI GetWindowsVersion(char* buffer);
__declspec(dllexport) LONG WINAPI RunQuillmark(LONG demo, char* path);
__declspec(dllexport) LONG WINAPI RunQuillmark6(LONG, char*);
__declspec(dllexport) LONG WINAPI UpdateSourcePathInInstallLog();

__declspec(dllexport) LONG WINAPI GetVersionNumber()
{
    return std::atol(Environment("QUILLMARK_STUB_VERSION", "50000").c_str());
}

__declspec(dllexport) LONG WINAPI GetWindowsVersion(char* buffer)
{
    std::string version = Environment("QUILLMARK_STUB_WINDOWS", "6.1");
    lstrcpynA(buffer, version.c_str(), MAX_PATH);
    return 1;
}

__declspec(dllexport) LONG WINAPI RunQuillmark(LONG demo, char* path)
{
    Record("RunQuillmark " + std::to_string(demo) + " " +
           (path ? "<" + std::string(path) + ">" : std::string("null")));
    return 42;
}

#ifndef STUB_WITHOUT_RUNQUILLMARK6
__declspec(dllexport) LONG WINAPI RunQuillmark6(LONG, char*)
{
    Record("RunQuillmark6");
    return 42;
}
#endif

__declspec(dllexport) LONG WINAPI UpdateSourcePathInInstallLog()
{
    Record("UpdateSourcePathInInstallLog");
    return 0;
}

}  // extern "C"
