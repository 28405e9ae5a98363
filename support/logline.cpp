/*
 * Builds one diagnostic log line from the clock parts, source, routine, level and message, with a
 * null text written as an empty one.
 */
#include "logline.h"

#include <cstring>

#include "common/formattext.h"

const char* LogLevelName(int level)
{
    static const char* const kNames[] = {"INFO", "ERROR", "FATAL"};
    // Any level outside 0 to 2 reads as INFO: both -1 and 7 give kNames[0].
    return level >= 0 && level <= 2 ? kNames[level] : kNames[0];
}

std::string FormatLogLine(int hour, int minute, int second, int milliseconds, const char* source,
                          const char* routine, int level, const char* message)
{
    std::string text(message != nullptr ? message : "");
    if (text.size() > kMaxLogMessageLength)
        text.resize(kMaxLogMessageLength);
    if (source == nullptr)
        source = "";
    if (routine == nullptr)
        routine = "";
    return FormatText("[%02d:%02d:%02d.%03d]\t[%-25s - %-30s]\t%-5s\t%s\n", hour, minute, second,
                      milliseconds, source, routine, LogLevelName(level), text.c_str());
}
