// Quillmark.exe: the program the user starts, with a data file, "/demo" or
// nothing.
#include <windows.h>

#include "launcher.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    return RunLauncher(commandLine);
}
