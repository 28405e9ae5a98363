/*
 * Holds secrets as SecretBytes, builds them from C strings or other SecretBytes, and
 * Base64-encodes them onto the end of another. WipeSecret zeroes memory through SecureZeroMemory
 * on Windows and through volatile writes elsewhere, so the stores are not optimised away.
 */
#include "smtp/secret.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>

void WipeSecret(void* data, size_t size)
{
    SecureZeroMemory(data, size);
}
#else
void WipeSecret(void* data, size_t size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
}
#endif

SecretBytes SecretOf(const char* text)
{
    SecretBytes bytes;
    Append(bytes, text);
    return bytes;
}

void Append(SecretBytes& to, const char* text)
{
    // A null string appends nothing.
    if (text)
        to.insert(to.end(), text, text + std::strlen(text));
}

void Append(SecretBytes& to, const SecretBytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Appends standard Base64 with '=' padding: each 3 bytes give 4 characters, so 4 bytes give 8,
// ending "==".
void AppendBase64(SecretBytes& to, const SecretBytes& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    to.reserve(to.size() + (bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        unsigned long group = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        to.push_back(alphabet[group >> 18 & 63]);
        to.push_back(alphabet[group >> 12 & 63]);
        to.push_back(n > 1 ? alphabet[group >> 6 & 63] : '=');
        to.push_back(n > 2 ? alphabet[group & 63] : '=');
        // Each group held bits of the secret, so its stack copy is zeroed before the next.
        WipeSecret(&group, sizeof group);
    }
}
