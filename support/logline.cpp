#include "logline.h"

#include <cstdio>
#include <cstring>
#include <vector>

const char* LogLevelName(int level)
{
    static const char* const kNames[] = {"INFO", "ERROR", "FATAL"};
    return level >= 0 && level <= 2 ? kNames[level] : kNames[0];
}

std::string FormatLogLine(int hour, int minute, int second, int milliseconds, const char* source,
                          const char* routine, int level, const char* message)
{
    const char* kFormat = "[%02d:%02d:%02d.%03d]\t[%-25s - %-30s]\t%-5s\t%s\n";
    std::string text(message != nullptr ? message : "");
    if (text.size() > kMaxLogMessageLength)
        text.resize(kMaxLogMessageLength);
    if (source == nullptr)
        source = "";
    if (routine == nullptr)
        routine = "";
    const char* levelName = LogLevelName(level);
    int length = std::snprintf(nullptr, 0, kFormat, hour, minute, second, milliseconds, source,
                               routine, levelName, text.c_str());
    if (length < 0)
        return std::string();
    std::vector<char> line(static_cast<size_t>(length) + 1);
    std::snprintf(line.data(), line.size(), kFormat, hour, minute, second, milliseconds, source,
                  routine, levelName, text.c_str());
    return std::string(line.data(), static_cast<size_t>(length));
}
