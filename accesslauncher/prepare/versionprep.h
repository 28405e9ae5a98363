// Registry settings the chosen Access version needs before it starts.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// The common program files folder, filled by the launch sequence before the
// preparation runs.
extern char g_commonFilesFolder[MAX_PATH];

// Settings every launch writes, before the snapshot is taken.
void PrepareSharedSettings();

// Prepares the registry for targetVersion (2010 or 2013) started from
// accessFolder; returns the CurVer text that version expects.
std::string PrepareForTargetVersion(int targetVersion, const std::string& accessFolder,
                                    const std::string& applicationTitle,
                                    const std::string& accessCmdLine, int32_t lang,
                                    int allowSubfolders, const std::string& mdbClass);

// The two versions' preparations; each returns its expected CurVer text.
std::string PrepareAccess2010Registry(const std::string& applicationTitle,
                                      const std::string& accessCmdLine,
                                      const std::string& accessFolder, int32_t lang,
                                      int allowSubfolders);
std::string PrepareAccess2013Registry(const std::string& applicationTitle,
                                      const std::string& accessCmdLine,
                                      const std::string& accessFolder, int32_t lang,
                                      int allowSubfolders);

// Where the Access object library is registered; empty when unknown.
std::string GetMSACCOLBPath();
