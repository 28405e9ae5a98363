// Any command line, any Access command line: the option parser and the text
// rules must neither crash nor read outside their input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/commandkey.h"
#include "core/options.h"
#include "discovery/accessnames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    LaunchOptions options;
    ParseCommandLine(text.c_str(), options);
    std::string path = ExtractDatabasePath(text);
    if (path.size() > text.size())
        __builtin_trap();
    StripQuotes(text);
    TrimLeadingSpaces(text);
    RewriteForWindowsProfile(text, options.parsedCmdLine, "C:\\Users\\u\\AppData\\Local");
    // The values put in may themselves hold the placeholders.
    ExpandPlaceholderValues(text, text.substr(0, 40), "%APPDATA%", "%USERNAME%");
    AccessFolderFromCommand(text);
    // The -CMD and -VALUE texts as parsed: the key only ever shrinks.
    CommandKey where = SplitCommandKey(options.cmdKey, options.valueName);
    if (where.subkey.size() > options.cmdKey.size() ||
        where.valueName.size() > options.valueName.size() ||
        where.titleKey != where.subkey + "\\Run-Time Options")
        __builtin_trap();
    SplitCommandKey(text, text);
    return 0;
}
