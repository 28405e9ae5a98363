#include "support/log.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/settingsreader.h"
#include "support/logline.h"

namespace {

// Each entry opens and closes the file, so several writers (the front end,
// the library, another process) can append in turn.
int WriteLogEntry(const char* source, const char* routine, int level, const char* message)
{
    // A value of 10 characters or more does not fit and so reads as off.
    char enabled[10];
    if (ReadSetting(kSettingEnableDebugLog, enabled, sizeof enabled, "") <= 0)
        return 0;
    char path[MAX_PATH] = "";
    if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE) || path[0] == 0)
        return 0;
    if (!PathAppendA(path, "QMInst.log"))
        return 0;

    FILE* file = std::fopen(path, "a+t");
    if (file == nullptr)
        return 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    int result = 0;
    try {
        std::string line = FormatLogLine(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                                         source, routine, level, message);
        std::fputs(line.c_str(), file);
    } catch (...) {
        // Out of memory: the entry is lost, the caller goes on.
    }
    if (std::fclose(file) != 0)
        result = -1;
    return result;
}

}  // namespace

int WINAPI LogQM(const char* source, const char* routine, int level, const char* message)
{
    return WriteLogEntry(source, routine, level, message);
}

int DebugLog(const char* source, const char* routine, int level, const char* format, ...)
{
    char message[kMaxLogMessageLength + 1] = "";
    if (format != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(message, sizeof message, format, arguments);
        va_end(arguments);
    }
    return WriteLogEntry(source, routine, level, message);
}
