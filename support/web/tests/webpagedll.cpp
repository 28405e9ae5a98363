// A library that carries the page request the way the support library does:
// its client made and destroyed with the library.
#include <windows.h>

#include "web/webpage.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        CreateW3Client();
    else if (reason == DLL_PROCESS_DETACH)
        DestroyW3Client();
    return TRUE;
}
