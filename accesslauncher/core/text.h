// Text rules of the Access launcher that need no Windows call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Heap copy of the process command line with every typographic double quote
// (bytes 0x93 and 0x94 of code page 1252) made a straight one. A null text
// gives an empty copy. The caller owns the copy (delete[]).
char* CopyCommandLine(const char* commandLine);

// The text before the last backslash; empty when there is none.
std::string FolderOfPath(const std::string& path);

// Base-10 text of a signed 32-bit integer.
std::string DecimalText(int32_t value);

// The launcher log's framing.
extern const char kLogSeparator[];   // 51 equals signs
extern const char kLauncherVersion[];
extern const int kTargetVersionYear;
