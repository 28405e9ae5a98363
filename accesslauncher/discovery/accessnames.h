// Names by which Access is found: folders in its shell commands and the
// Windows Installer codes of the Access 2010 runtime. No Windows call here.
#pragma once
#include <cstdint>
#include <string>

// The upper-cased folder before "\MSACCESS.EXE" (one leading quote dropped),
// or the whole upper-cased text when it names no MSACCESS.EXE.
std::string AccessFolderFromCommand(const std::string& command);

// "{90140000-001C-" + language + "-0000-0000000FF1CE}"
std::string RuntimeProductCode(const std::string& language);

// A language identifier as product codes spell it ("%04X").
std::string LanguageCodeText(int32_t language);

extern const char kRuntimeComponentCode[];
extern const char* const kRuntimeLanguageCodes[];
extern const int iNumLangCodes;
