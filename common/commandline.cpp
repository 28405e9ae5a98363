/*
 * Skips the program name at the start of a command line and points at its arguments.
 */
#include "commandline.h"

const char* ArgumentsAfterProgramName(const char* commandLine)
{
    if (commandLine == nullptr)
        return "";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine);
    // A quote that never closes runs to the end, giving "". For "C:\a b\x.exe"  -f, with the
    // quotes, the result points at -f.
    if (*p == '"') {
        ++p;
        while (*p != 0 && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p != 0 && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return reinterpret_cast<const char*>(p);
}
