/*
 * Warns that a registry write did not take effect and, on Yes, runs the permissions program with
 * its progress shown. CheckAccessCurVer reads the default value of the CurVer key under
 * HKEY_CLASSES_ROOT. Only when that value differs from the expected text, letter case aside, does
 * it show the prompt, and after a Yes it writes the expected text again.
 */
#include "registryrepair.h"

#include <windows.h>

#include "core/options.h"
#include "core/registry.h"
#include "permissionsprogram.h"

namespace {
const char kCurVerKey[] = "Access.Application\\CurVer";
}

bool OfferRegistryRepair(const std::string& applicationTitle)
{
    const std::string title = applicationTitle.empty() ? "The application" : applicationTitle;
    const std::string text = title + " has encountered an error writing to the registry.\n\n" +
                             title +
                             " will not run properly until the registry permissions are reset."
                             "\n\nDo you want to repair the registry permissions now?";
    if (MessageBoxA(nullptr, text.c_str(), "Registry Error", MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    RunAmbrelPermissions(1);
    return true;
}

void CheckAccessCurVer(const std::string& applicationTitle, const std::string& expectedCurVer)
{
    std::string current;
    // A value that cannot be read compares as empty text.
    if (ReadRegString(HKEY_CLASSES_ROOT, kCurVerKey, "", current) != ERROR_SUCCESS)
        current.clear();
    if (EqualsIgnoringAsciiCase(current, expectedCurVer))
        return;
    // Written once more after the repair; the user is not asked twice.
    if (OfferRegistryRepair(applicationTitle))
        WriteRegString(HKEY_CLASSES_ROOT, kCurVerKey, "", expectedCurVer.c_str(), 1);
}
