// The diagnostic log "QMInst.log" in the roaming application-data folder,
// written only while the setting EnableDebugLog holds a short value.
#pragma once
#include <windows.h>

// The message is written as it is. 0, or -1 when closing the file failed.
extern "C" int WINAPI LogQM(const char* source, const char* routine, int level, const char* message);

// As LogQM with a printf-style message.
int DebugLog(const char* source, const char* routine, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
