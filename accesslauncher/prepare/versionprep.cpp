#include "versionprep.h"

char g_commonFilesFolder[MAX_PATH] = "";

// Not written yet: launches run without preparing the registry.
void PrepareSharedSettings()
{
}

std::string PrepareForTargetVersion(int targetVersion, const std::string& accessFolder,
                                    const std::string& applicationTitle,
                                    const std::string& accessCmdLine, int32_t lang,
                                    int allowSubfolders, const std::string& mdbClass)
{
    return targetVersion == 2013 ? "Access.Application.15" : "Access.Application.14";
}
