#include "mainwindow.h"

#include "launch.h"
#include "launcherlog.h"
#include "text.h"

const char* g_commandLineCopy = "";
HINSTANCE g_instance = nullptr;

static const char kClassName[] = "AmbrelClass";
static const UINT_PTR kStartTimer = 1;
static const UINT kStartDelayMs = 250;

static void RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = "Ambrel";
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);
}

int RunAmbrel(HINSTANCE instance, const char* commandLine)
{
    RegisterMainWindowClass(instance);
    char* copy = CopyCommandLine(commandLine);
    g_commandLineCopy = copy != nullptr ? copy : "";
    g_instance = instance;

    HWND window = CreateWindowExA(0, kClassName, "Ambrel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                  CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 0;
    UpdateWindow(window);
    // The worker's runtime discovery goes through Windows Installer, whose
    // library takes tens of milliseconds to load. Load it now, while the
    // start timer runs and this thread has nothing else to do, and keep it:
    // the worker then finds it in place.
    LoadLibraryA("msi.dll");

    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        if (got == -1)
            return 0;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SetTimer(window, kStartTimer, kStartDelayMs, nullptr);
        return 0;
    case WM_TIMER: {
        // KillTimer fails once the timer is gone, so a WM_TIMER that was
        // already queued cannot start a second worker.
        if (!KillTimer(window, kStartTimer))
            return 0;
        HANDLE worker = CreateThread(nullptr, 0, RunLaunchSequence, window, 0, nullptr);
        if (worker == nullptr)
            PostMessageA(window, WM_CLOSE, 0, 0);
        else
            CloseHandle(worker);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        CloseLauncherLog();
        PostQuitMessage(0);
        return 0;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
        return 1;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
