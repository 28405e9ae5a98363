/*
 * Splits the -CMD key text into hive and subkey. Example: "HKCU\Software\App" gives currentUser,
 * subkey "Software\App" and title key "Software\App\Run-Time Options". A lowercase or missing
 * prefix stays in the subkey, and the machine hive is used.
 */
#include "commandkey.h"

#include "options.h"

CommandKey SplitCommandKey(const std::string& key, const std::string& valueName)
{
    CommandKey result;
    result.subkey = StripQuotes(key);
    result.valueName = StripQuotes(valueName);
    if (result.subkey.compare(0, 5, "HKLM\\") == 0) {
        result.subkey.erase(0, 5);
    } else if (result.subkey.compare(0, 5, "HKCU\\") == 0) {
        result.currentUser = true;
        result.subkey.erase(0, 5);
    }
    result.titleKey = result.subkey + "\\Run-Time Options";
    return result;
}
