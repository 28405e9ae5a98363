/*
 * Encodes Base64 three bytes to four characters at a time and decodes it back, giving
 * kBase64Invalid in place of a result for bad input.
 */
#include "base64.h"

const char kBase64Invalid[] = "#### Invalid ####";

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value 0 to 63 of an alphabet character, 0 for "=", -1 for anything else.
int SextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

}  // namespace

std::string Base64Encode(const std::string& bytes)
{
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned long group = static_cast<unsigned char>(bytes[i]) << 16 |
                              static_cast<unsigned char>(bytes[i + 1]) << 8 |
                              static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    // One or two leftover bytes are encoded as if zero bytes followed, and the missing characters
    // become "=": "A" (0x41) gives group 0x410000, sextets 16 and 16, so "QQ==".
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned long group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(const std::string& text)
{
    // Checked first, so text[i + k] never reads past the end.
    if (text.size() % 4 != 0)
        return kBase64Invalid;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned long group = 0;
        for (size_t k = 0; k < 4; ++k) {
            int sextet = SextetOf(static_cast<unsigned char>(text[i + k]));
            if (sextet < 0)
                return kBase64Invalid;
            // Four sextets build 24 bits, the first one highest.
            group = group << 6 | static_cast<unsigned long>(sextet);
        }
        out += static_cast<char>(group >> 16 & 0xFF);
        out += static_cast<char>(group >> 8 & 0xFF);
        out += static_cast<char>(group & 0xFF);
    }
    // Each group gave three bytes, and a trailing "=" drops one of them again: "QQ==" gives 0x41
    // 0x00 0x00, cut to the single byte "A".
    size_t length = out.size();
    if (!text.empty() && text[text.size() - 1] == '=')
        --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --length;
    out.resize(length);
    return out;
}
