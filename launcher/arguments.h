// How the launcher program reads its command line.
#pragma once
#include <string>

// Longest data path the program accepts, counted without the quotes around
// it; a longer command line starts nothing.
const size_t kMaxCommandLine = 255;

// A path starts with a backslash, or has a colon second or a backslash third.
bool IsPathArgument(const std::string& text);

// The text up to its first space, with A to Z lowered.
std::string FirstWordLower(const std::string& text);

// The leading decimal number of a text (optional sign); 0 when there is none.
long LeadingNumber(const char* text);
