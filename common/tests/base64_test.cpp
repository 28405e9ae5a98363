/*
 * Checks Base64Encode and Base64Decode against the standard test vectors, a round trip of all 256
 * byte values, and the fixed results the decoder gives for malformed text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base64.h"

namespace {

TEST(Base64, Rfc4648VectorsBothWays)
{
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    // Each vector is checked both ways, so an encoder and a decoder that were wrong in matching
    // ways would still fail.
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(Base64Decode(c.encoded), c.plain) << c.encoded;
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string encoded = Base64Encode(all);
    // find_first_not_of returns npos only when every encoded character is a letter, digit, "+",
    // "/" or "=".
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(Base64Decode(encoded), all);
    // Bytes above 127 are unsigned values, not sign-extended ones.
    EXPECT_EQ(Base64Encode("\xFF\xFE\x80"), "//6A");
    EXPECT_EQ(Base64Encode("caf\xE9"), "Y2Fm6Q==");
}

TEST(Base64, MalformedTextGivesDefinedResults)
{
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"abc", kBase64Invalid},
        {"Zm9vY", kBase64Invalid},
        {"Zm9v*mFy", kBase64Invalid},   // outside the alphabet
        {std::string("Zm\0v", 4), kBase64Invalid},
        {"Zm9v\xC3\xA9==", kBase64Invalid},
        {"Z=9v", std::string("\x64\x0F\x6F")},  // "=" inside a group counts as 0
        {"====", std::string(1, '\0')},  // 3 bytes less the 2 padded ones
    };
    // A bad length, a character outside the alphabet, a zero byte or a byte above 127 gives
    // kBase64Invalid rather than partial output.
    for (const auto& c : cases)
        EXPECT_EQ(Base64Decode(c.text), c.decoded) << c.text;
}

}  // namespace
