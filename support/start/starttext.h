// Texts the start commands build: program names and the Access launcher's
// parameters.
#pragma once
#include <cstddef>
#include <string>

extern const char kProductRootKey[];

// The file name of a path. out (outSize bytes) is emptied first. Fails for a
// path of 3 characters or fewer, without a backslash, or whose last backslash
// is among its first three characters. Without keepExtension the name is cut
// at its last ".". A name that does not fit in out fails too.
bool FileNameOfPath(const char* path, char* out, size_t outSize, bool keepExtension);

// -CMD= with the product root key in double quotes.
std::string Version5Parameters();

// The Access command line for the Access 2010 runtime; each install folder
// (read afresh for its place) ends with a backslash or is empty.
std::string Version6Parameters(const std::string& installDirForWorkgroup,
                               const std::string& installDirForDatabase);

// Path and query of the report that the Access 2010 runtime is missing.
extern const char kRuntimeMissingReportPath[];
