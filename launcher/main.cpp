// Quillmark.exe: the program the user starts, with a data file, "/demo" or
// nothing.
#include <windows.h>

#include "commandline.h"
#include "launcher.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunLauncher(ArgumentsAfterProgramName(GetCommandLineA()));
}
