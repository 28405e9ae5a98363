// The line rule of the INSTALL.LOG rewrite: which lines name the installer's
// source, and the line that replaces them.
#pragma once
#include <string>

// True for a line starting "Source:", A to Z in any case.
bool IsInstallLogSourceLine(const std::string& line);

// "Source: <file> | MM-DD-YYYY | HH:MM:SS | <size>" and a line feed.
std::string FormatInstallLogSourceLine(const char* keptFile, int month, int day, int year,
                                       int hour, int minute, int second,
                                       unsigned long long size);
