// AmbrelPermissions: gives the Users group full control of the Access
// registry keys. Started elevated by the Access launcher.
#include <windows.h>

#include "commandline.h"
#include "permissionsapp.h"

// The program runs elevated from the temporary folder, where anyone may put
// a DLL: where Windows can (Windows 7 with its update, and later), DLLs that
// are loaded by name come from the system folder only.
static void LoadLibrariesFromTheSystemFolderOnly()
{
    typedef BOOL(WINAPI * SetDirectories)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDirectories set = kernel ? reinterpret_cast<SetDirectories>(
                                      GetProcAddress(kernel, "SetDefaultDllDirectories"))
                                : nullptr;
    if (set != nullptr)
        set(0x00000800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    LoadLibrariesFromTheSystemFolderOnly();
    return RunPermissionsProgram(instance, ArgumentsAfterProgramName(GetCommandLineA()));
}
