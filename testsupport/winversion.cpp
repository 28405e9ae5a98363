#include "winversion.h"

#include <windows.h>

#include "process.h"
#include "registryview.h"

namespace {

const char kWineDefaultVersion[] = "win7";

bool ReadChosenVersion(std::string& version)
{
    char text[64] = "";
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Wine", "Version", RRF_RT_REG_SZ, nullptr, text,
                     &size) != ERROR_SUCCESS)
        return false;
    version = text;
    return true;
}

}  // namespace

bool SwitchWineWindowsVersion(const char* version)
{
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    DWORD code = 1;
    if (RunProcess(std::string("\"") + system + "\\winecfg.exe\" -v " + version, 60000, &code) &&
        code == 0)
        return true;
    // In a 64-bit prefix winecfg runs as a 64-bit program and refuses the
    // versions that never had a 64-bit edition (winxp, win98, nt40); our
    // 32-bit programs can still be told them, as GetVersionExA answers.
    if (!RunsOnWow64())
        return false;
    SetWineVersion(version);
    return true;
}

ScopedWineWindowsVersion::ScopedWineWindowsVersion(const char* version)
    : hadVersion_(ReadChosenVersion(previous_)), switched_(SwitchWineWindowsVersion(version))
{
}

ScopedWineWindowsVersion::~ScopedWineWindowsVersion()
{
    SwitchWineWindowsVersion(hadVersion_ ? previous_.c_str() : kWineDefaultVersion);
    if (!hadVersion_)
        SetWineVersion(nullptr);
}
