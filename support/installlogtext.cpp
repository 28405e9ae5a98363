/*
 * Tests for and builds the "Source:" lines that the INSTALL.LOG rewrite replaces; the builder
 * zero-pads the date and time fields and ends the line with a line feed.
 */
#include "support/installlogtext.h"

#include "common/asciitext.h"
#include "common/formattext.h"

bool IsInstallLogSourceLine(const std::string& line)
{
    static const char kPrefix[] = "Source:";
    if (line.size() < sizeof kPrefix - 1)
        return false;
    // Stops before the prefix's terminating NUL, so exactly seven characters are compared; a line
    // of just "Source:" still matches.
    for (size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
        if (FoldAsciiLetter(line[i]) != FoldAsciiLetter(kPrefix[i]))
            return false;
    }
    return true;
}

std::string FormatInstallLogSourceLine(const char* keptFile, int month, int day, int year,
                                       int hour, int minute, int second,
                                       unsigned long long size)
{
    if (keptFile == nullptr)
        keptFile = "";
    return FormatText("Source: %s | %02d-%02d-%02d | %02d:%02d:%02d | %llu\n", keptFile, month, day,
                      year, hour, minute, second, size);
}
