/*
 * Fills FullAccessFolders by walking a fixed table in which each row pairs a version's
 * open-command key under HKEY_CLASSES_ROOT with a log prefix and a pointer to the struct member it
 * writes. For each key with a non-empty default value, the folder is cut from the command by
 * AccessFolderFromCommand. Keys that are absent or empty leave their member untouched.
 */
#include "fullversions.h"

#include <windows.h>

#include "accessnames.h"
#include "core/launcherlog.h"
#include "core/registry.h"

namespace {

struct FullVersionRow {
    const char* commandKey;
    const char* logPrefix;
    // A pointer to member, so one loop can write any of the five fields through folders.*folder.
    std::string FullAccessFolders::*folder;
};

const FullVersionRow kFullVersions[] = {
    {"Access.Application.10\\shell\\open\\command", "Access 2002 Full found: ",
     &FullAccessFolders::access2002},
    {"Access.Application.11\\shell\\open\\command", "Access 2003 Full found: ",
     &FullAccessFolders::access2003},
    {"Access.Application.12\\shell\\open\\command", "Access 2007 Full found: ",
     &FullAccessFolders::access2007},
    {"Access.Application.14\\shell\\open\\command", "Access 2010 Full found: ",
     &FullAccessFolders::access2010},
    {"Access.Application.15\\shell\\open\\command", "Access 2013 Full found: ",
     &FullAccessFolders::access2013},
};

}  // namespace

void GetFullAccessLocations(FullAccessFolders& folders)
{
    if (g_loggingFlag == 1)
        LogLine("Start of GetFullAccessLocations");
    for (const FullVersionRow& row : kFullVersions) {
        std::string command;
        // The empty value name reads the key's default value; a failed read and an empty command
        // are treated alike.
        if (ReadRegString(HKEY_CLASSES_ROOT, row.commandKey, "", command) != ERROR_SUCCESS ||
            command.empty())
            continue;
        folders.*row.folder = AccessFolderFromCommand(command);
        if (g_loggingFlag == 1)
            LogLine(row.logPrefix + folders.*row.folder);
    }
}
