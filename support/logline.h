// The line format of the diagnostic log.
#pragma once
#include <string>

// Longest message written; longer ones are cut.
const size_t kMaxLogMessageLength = 4094;

// "INFO", "ERROR" or "FATAL"; levels the front end should not pass read as
// "INFO".
const char* LogLevelName(int level);

// One entry ending in a line feed (the file's text mode makes it CR LF). Null
// texts are written as empty ones.
std::string FormatLogLine(int hour, int minute, int second, int milliseconds, const char* source,
                          const char* routine, int level, const char* message);
