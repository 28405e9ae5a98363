/*
 * Stores the module handle on load so that the wheel hook can be installed, and on unload releases
 * this process's wheel hook and shared record before destroying the W3 client.
 */
#include <windows.h>

#include "support/module.h"
#include "support/desktop/wheelhook.h"
#include "web/webpage.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_libraryModule = instance;
        CreateW3Client();
    } else if (reason == DLL_PROCESS_DETACH) {
        ReleaseWheelHookOnUnload();
        DestroyW3Client();
    }
    return TRUE;
}
