// Points the "Source:" lines of the install folder's INSTALL.LOG at the kept
// installer file, once per installation.
#pragma once
#include <windows.h>

// 1 when the setting InstallerFilename was removed at the end, else 0. It
// stays while a log that is there could not be rewritten.
extern "C" int WINAPI UpdateSourcePathInInstallLog();
