/*
 * Small text helpers for the launcher's command line. One tests the first three characters for a
 * path, one lowers the first word, and one parses a leading number with a bound on its size.
 */
#include "arguments.h"

bool IsPathArgument(const std::string& text)
{
    return (text.size() > 0 && text[0] == '\\') || (text.size() > 1 && text[1] == ':') ||
           (text.size() > 2 && text[2] == '\\');
}

std::string FirstWordLower(const std::string& text)
{
    std::string word = text.substr(0, text.find(' '));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return word;
}

long LeadingNumber(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The check runs before each multiply, so value is at most 100000000 * 10 + 9 = 1000000009
        // and stays within a 32-bit long.
        if (value > 100000000L)
            break;  // far past any version number; stop before overflowing
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}
