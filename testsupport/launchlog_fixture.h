// The Access launcher's log as the tests read it.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

typedef std::vector<std::string> Lines;

// The parts one after the other.
Lines Concat(std::initializer_list<Lines> parts);

// The lines the runtime discovery logs for each language code it tries.
Lines TriedCodes(std::initializer_list<const char*> languages);

// Runs body with the launcher log on and returns the lines it logged (the
// version and command-line lines and the framing left out).
std::vector<std::string> LoggedLines(const std::function<void()>& body);

// The lines of the launcher log file of a whole run, framing included.
std::vector<std::string> LogFileLines();
void DeleteLogFile();
