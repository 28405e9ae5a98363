// Ambrel3_2010: launches an Access database with the right Access version.
#include <windows.h>

#include "commandline.h"
#include "core/mainwindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return RunAmbrel(instance, ArgumentsAfterProgramName(GetCommandLineA()));
}
