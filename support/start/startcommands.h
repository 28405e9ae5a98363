// The start commands: check the data file, record the request in the settings
// for the front end, and start the Access launcher through the shell.
#pragma once
#include <windows.h>

// Version 5: the Access launcher named by AmbrelPath, with -CMD naming the
// product key. 1 when refused (backup file, product already open); otherwise
// what ShellExecuteA returned.
extern "C" LONG WINAPI RunQuillmark(LONG demo, char* path);

// Version 6: Ambrel3_2010 from the common program files folder with a whole
// Access command line for the Access 2010 runtime; without the runtime, the
// outcome of the error report.
extern "C" LONG WINAPI RunQuillmark6(LONG demo, char* path);

// Host (and port) of the error-logging web service.
extern const char kErrorLogHost[];
