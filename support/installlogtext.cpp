#include "support/installlogtext.h"

#include <cstdio>
#include <vector>

#include "common/asciitext.h"

bool IsInstallLogSourceLine(const std::string& line)
{
    static const char kPrefix[] = "Source:";
    if (line.size() < sizeof kPrefix - 1)
        return false;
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
    const char* kFormat = "Source: %s | %02d-%02d-%02d | %02d:%02d:%02d | %llu\n";
    if (keptFile == nullptr)
        keptFile = "";
    int length = std::snprintf(nullptr, 0, kFormat, keptFile, month, day, year, hour, minute,
                               second, size);
    if (length < 0)
        return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), kFormat, keptFile, month, day, year, hour, minute,
                  second, size);
    return std::string(text.data(), static_cast<size_t>(length));
}
