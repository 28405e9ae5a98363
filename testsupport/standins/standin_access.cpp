// Test stand-in for Access (built as MSACCESS.EXE) and for the older launcher
// (built as hoist32.exe). It records its whole command line to the file
// "<its own path>.cmdline.txt" and the show command it was given to
// "<its own path>.show.txt", and the moment it started, as a raw
// QueryPerformanceCounter value, to "<its own path>.start.txt" (the counter is
// one clock for every process, so a bench can compare it with its own), and
// the moment its first window exists likewise to "<its own path>.window.txt".
// Then,
// by the switches found anywhere in that command line:
//   (none)             shows a top-level window of class "OMain" at once
//   /standin:lower     ... of class "omain"
//   /standin:child     shows an "OMain" window only as a child of another
//   /standin:nowindow  shows no window
//   /standin:exit      ends at once, before any window
//   /standin:stay=MS   ends after MS milliseconds (default 30000) unless closed
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Record(const char* suffix, const std::string& text)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path = std::string(self) + suffix;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND MakeWindow(const char* className, DWORD style, HWND parent, HINSTANCE instance)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = StandInProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, className, "Stand-in", style, 0, 0, 200, 100, parent, nullptr,
                           instance, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);
    const char* commandLine = GetCommandLineA();
    Record(".show.txt", std::to_string(showCommand));
    Record(".cmdline.txt", commandLine);
    // Last, so that a reader who sees it finds the other records in place.
    Record(".start.txt", std::to_string(started.QuadPart));
    if (std::strstr(commandLine, "/standin:exit") != nullptr)
        return 3;

    DWORD stayMs = 30000;
    if (const char* stay = std::strstr(commandLine, "/standin:stay="))
        stayMs = static_cast<DWORD>(std::strtoul(stay + 14, nullptr, 10));

    HWND frame;
    if (std::strstr(commandLine, "/standin:child") != nullptr) {
        frame = MakeWindow("StandInFrame", WS_OVERLAPPEDWINDOW, nullptr, instance);
        MakeWindow("OMain", WS_CHILD | WS_VISIBLE, frame, instance);
    } else if (std::strstr(commandLine, "/standin:nowindow") != nullptr) {
        frame = MakeWindow("StandInHidden", WS_OVERLAPPEDWINDOW, nullptr, instance);
    } else {
        const char* name = std::strstr(commandLine, "/standin:lower") ? "omain" : "OMain";
        frame = MakeWindow(name, WS_OVERLAPPEDWINDOW, nullptr, instance);
    }
    if (frame == nullptr)
        return 2;
    LARGE_INTEGER windowMade;
    QueryPerformanceCounter(&windowMade);
    Record(".window.txt", std::to_string(windowMade.QuadPart));
    if (std::strstr(commandLine, "/standin:nowindow") == nullptr)
        ShowWindow(frame, showCommand);
    SetTimer(frame, 1, stayMs, nullptr);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
