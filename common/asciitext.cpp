/*
 * Case-insensitive substring search over NUL-terminated byte texts, folding only A to Z.
 */
#include "asciitext.h"

#include <cstring>

char FoldAsciiLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsIgnoringAsciiCase(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr)
        return false;
    size_t partLength = std::strlen(part);
    // Tries every start position; start[k] ends a comparison at the end of text, and an empty part
    // matches, even in an empty text.
    for (const char* start = text; *start; ++start) {
        size_t k = 0;
        while (k < partLength && start[k] && FoldAsciiLetter(start[k]) == FoldAsciiLetter(part[k]))
            ++k;
        if (k == partLength)
            return true;
    }
    return partLength == 0;
}
