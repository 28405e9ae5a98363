// Ambrel3_2010: launches an Access database with the right Access version.
#include <windows.h>

#include "core/mainwindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunAmbrel(instance, commandLine);
}
