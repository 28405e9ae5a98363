// Any command line and any stored path: the launcher's argument rules, the
// start commands' file-name rule and the log line format stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "arguments.h"
#include "starttext.h"
#include "support/logline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    IsPathArgument(text);
    FirstWordLower(text);
    LeadingNumber(text.c_str());
    char name[260];
    FileNameOfPath(text.c_str(), name, size % 2 ? sizeof name : 8, size % 3 == 0);
    FormatLogLine(23, 59, 59, 999, text.c_str(), text.c_str(), static_cast<int>(size % 5) - 1,
                  text.c_str());
    return 0;
}
