#include "accessnames.h"

#include <cstdio>

#include "core/options.h"

const char kRuntimeComponentCode[] = "{AE393348-E564-4894-B8C5-EBBC5E72EFC6}";

// Tried in this order when the preferred language is not installed.
const char* const kRuntimeLanguageCodes[] = {
    "0000",  // language neutral
    "0409",  // English (United States)
    "040C",  // French (France)
    "0401",  // Arabic (Saudi Arabia)
    "0004",  // Chinese (Simplified)
    "7C04",  // Chinese (Traditional)
    "0407",  // German (Germany)
    "040D",  // Hebrew
    "0410",  // Italian (Italy)
    "0411",  // Japanese
    "0412",  // Korean
    "0C0A",  // Spanish (Spain, modern sort)
    "041E",  // Thai
};
const int iNumLangCodes =
    static_cast<int>(sizeof kRuntimeLanguageCodes / sizeof kRuntimeLanguageCodes[0]);

std::string AccessFolderFromCommand(const std::string& command)
{
    std::string c = AsciiUpper(command);
    size_t at = c.find("\\MSACCESS.EXE");
    if (at == std::string::npos)
        return c;
    std::string folder = c.substr(0, at);
    if (!folder.empty() && folder[0] == '"')
        folder.erase(0, 1);
    return folder;
}

std::string RuntimeProductCode(const std::string& language)
{
    return "{90140000-001C-" + language + "-0000-0000000FF1CE}";
}

std::string LanguageCodeText(int32_t language)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(language));
    return text;
}
