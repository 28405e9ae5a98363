// AmbrelPermissions: gives the Users group full control of the Access
// registry keys. Started elevated by the Access launcher.
#include <windows.h>

#include "commandline.h"
#include "permissionsapp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return RunPermissionsProgram(instance, ArgumentsAfterProgramName(GetCommandLineA()));
}
