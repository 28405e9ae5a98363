// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks), the
// stored form of the mail password.
#pragma once
#include <string>

std::string Base64Encode(const std::string& bytes);

// Text of a length that is not a multiple of 4, or with a character outside
// the alphabet, gives kBase64Invalid. "=" counts as 0 inside a group; each of
// the last two characters that is "=" shortens the result by one byte.
std::string Base64Decode(const std::string& text);

extern const char kBase64Invalid[];  // "#### Invalid ####"
