/*
 * Builds the launcher's program name and parameter strings, and holds the registry root and
 * error-report texts they use.
 */
#include "starttext.h"

#include <cstring>

const char kProductRootKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze";

const char kRuntimeMissingReportPath[] =
    "/log/log?action=logerror&version=6Beta+1&url=Quillmark+Rivavuze"
    "&referer=QUILLMARK.EXE,+MS+Access+2010+Runtime+is+not+installed&agent=Quillmark.exe";

bool FileNameOfPath(const char* path, char* out, size_t outSize, bool keepExtension)
{
    if (out == nullptr || outSize == 0)
        return false;
    out[0] = 0;
    if (path == nullptr || std::strlen(path) <= 3)
        return false;
    const char* slash = std::strrchr(path, '\\');
    // For C:\a.exe the last backslash is at index 2, so 2 + 1 <= 3 fails; C:\x\a.exe gives a.exe.
    if (slash == nullptr || slash - path + 1 <= 3)
        return false;
    std::string name(slash + 1);
    if (!keepExtension) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    // The name plus its terminator must fit, so an outSize of 6 holds a.exe but 5 fails.
    if (name.size() >= outSize)
        return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

std::string Version5Parameters()
{
    return std::string("-CMD=\"") + kProductRootKey + "\"";
}

std::string Version6Parameters(const std::string& installDirForWorkgroup,
                               const std::string& installDirForDatabase)
{
    return "/profile \"Quillmark Rivavuze\" /wrkgrp \"" + installDirForWorkgroup +
           "System.mdw\" \"" + installDirForDatabase + "Quillmark.accdb\" /runtime";
}
