/*
 * Implements the plain-text helpers and the log framing constants declared in text.h, none of
 * which calls Windows.
 */
#include "text.h"

#include <cstdio>
#include <cstring>
#include <new>

const char kLogSeparator[] = "===================================================";
const char kLauncherVersion[] = "4.1.0.7";
const int kTargetVersionYear = 2010;

char* CopyCommandLine(const char* commandLine)
{
    if (commandLine == nullptr)
        commandLine = "";
    size_t length = std::strlen(commandLine);
    // With nothrow new, a failed allocation becomes a null return instead of an exception, so
    // callers must check for it.
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr)
        return nullptr;
    // Copying length + 1 bytes brings the terminator along, so the loop scans only the bytes
    // before it.
    std::memcpy(copy, commandLine, length + 1);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(copy[i]);
        if (c == 0x93 || c == 0x94)
            copy[i] = '"';
    }
    return copy;
}

std::string FolderOfPath(const std::string& path)
{
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash);
}

std::string DecimalText(int32_t value)
{
    char buffer[64];
    // The value is widened to long to match %ld; 64 bytes is far more than the 11 characters of
    // -2147483648, so the text is never cut.
    int n = std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value));
    if (n < 0)
        return std::string();
    return std::string(buffer);
}
