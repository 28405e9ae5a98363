#include "launch.h"

#include <cstring>

#include "launcherlog.h"
#include "mainwindow.h"

DWORD WINAPI RunLaunchSequence(LPVOID mainWindow)
{
    HWND window = static_cast<HWND>(mainWindow);
    if (std::strstr(g_commandLineCopy, "-LOGGING") != nullptr)
        InterlockedExchange(&g_loggingFlag, 1);
    if (g_loggingFlag == 1)
        OpenLauncherLog(g_commandLineCopy);
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
}
