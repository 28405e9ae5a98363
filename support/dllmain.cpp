#include <windows.h>

#include "support/module.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_libraryModule = instance;
    return TRUE;
}
