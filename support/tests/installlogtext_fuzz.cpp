// Any install-log line and any kept file name: the line test stays inside the
// line, and the replacement names the whole file and ends the line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/installlogtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    IsInstallLogSourceLine(line);
    int number = 0;
    if (size >= sizeof number)
        std::memcpy(&number, data, sizeof number);
    const char* file = line.c_str();
    std::string replacement = FormatInstallLogSourceLine(file, number % 13, number, ~number,
                                                         number >> 8, 59, 60, size * 977u);
    if (!IsInstallLogSourceLine(replacement) || replacement.back() != '\n' ||
        replacement.compare(8, std::strlen(file), file) != 0)
        __builtin_trap();
    return 0;
}
