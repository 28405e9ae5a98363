// printf-style formatting into a std::string, for texts of any length.
#pragma once
#include <string>

#ifdef __MINGW_PRINTF_FORMAT
#define QUILL_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define QUILL_PRINTF_FORMAT printf
#endif

// The formatted text; empty when the format cannot be applied.
std::string FormatText(const char* format, ...)
    __attribute__((format(QUILL_PRINTF_FORMAT, 1, 2)));
