/*
 * Asks Windows Installer where the runtime component is installed, under product codes built from
 * language identifiers, using MsiGetComponentPathA bound from msi.dll at run time. The preferred
 * language is tried first when it is positive. Only if that fails is the fixed language list
 * walked in order, stopping at the first product that reports the component installed locally.
 * Each step is written to the launcher log only when g_loggingFlag is 1.
 */
#include "runtime.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "accessnames.h"
#include "core/launcherlog.h"
#include "core/text.h"

namespace {

typedef UINT(WINAPI* MsiGetComponentPathAFn)(LPCSTR product, LPCSTR component, LPSTR path,
                                             DWORD* size);
// The installer state that means a locally installed component; any other answer counts as not
// found.
const int kInstallStateLocal = 3;
const DWORD kPathChars = 1024;

void Log(const std::string& line)
{
    if (g_loggingFlag == 1)
        LogLine(line);
}

// True when the product holds the component locally; path then holds it.
bool QueryRuntime(MsiGetComponentPathAFn getPath, const std::string& productCode,
                  std::string& path)
{
    Log("Trying to find: ");
    Log(productCode);
    char buffer[kPathChars] = "";
    // Passed to the query as the buffer capacity in characters, and the query may change it.
    DWORD size = kPathChars;
    if (static_cast<int>(getPath(productCode.c_str(), kRuntimeComponentCode, buffer, &size)) !=
        kInstallStateLocal)
        return false;
    // A terminator is forced at the last byte, so the string built from the buffer cannot run past
    // it.
    buffer[kPathChars - 1] = 0;
    path = buffer;
    return true;
}

}  // namespace

std::string GetAccessRuntimeLocation(int32_t preferredLanguage)
{
    std::string result;
    std::string year = DecimalText(kTargetVersionYear);
    Log("Beginning of GetAccessRuntimeLocation for Access " + year);

    HMODULE msi = LoadLibraryA("msi.dll");
    if (msi != nullptr) {
        MsiGetComponentPathAFn getPath = reinterpret_cast<MsiGetComponentPathAFn>(
            GetProcAddress(msi, "MsiGetComponentPathA"));
        if (getPath != nullptr) {
            bool found = false;
            // For example, 1033 becomes 0409, giving the product code
            // {90140000-001C-0409-0000-0000000FF1CE}.
            if (preferredLanguage > 0 &&
                QueryRuntime(getPath, RuntimeProductCode(LanguageCodeText(preferredLanguage)),
                             result)) {
                found = true;
                Log("Found runtime!");
                Log(result);
            }
            if (!found) {
                Log("bFoundPreferredLang == FALSE");
                char count[32];
                std::snprintf(count, sizeof count, "iNumLangCodes=%d", iNumLangCodes);
                Log(count);
                // result is assigned only by a successful QueryRuntime, so it stays empty when no
                // code matched.
                for (int i = 0; i < iNumLangCodes; ++i)
                    if (QueryRuntime(getPath, RuntimeProductCode(kRuntimeLanguageCodes[i]), result))
                        break;
            }
        }
        // Freed whether or not the query was found in it.
        FreeLibrary(msi);
    }

    // Windows Installer may answer a drive as "C?\".
    std::replace(result.begin(), result.end(), '?', ':');

    Log("End of GetAccessRuntimeLocation for Access " + year);
    if (!result.empty())
        Log("\t\tRuntime location: " + result);
    else
        Log("\t\tRuntime location not found!");
    return result;
}
