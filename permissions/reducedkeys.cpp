/*
 * Builds the key lists that the permission reset walks. Entries from the shared key table are
 * split by root, sorted by a case-blind byte order and upper-cased. For the classes root they are
 * also cut to a head key, so that a reset reaches the keys below by inheritance. Sorting first
 * puts keys with the same head next to each other, which lets ReduceKeyList drop repeats by
 * comparing each key only with the previous kept entry.
 */
#include "reducedkeys.h"

#include <algorithm>

#include "accesskeys.h"

namespace {

char LowerAscii(char c)
{
    // Only A to Z change; every other byte, including those above 0x7F, passes through untouched.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Byte order after folding A to Z down, as the C runtime's case-blind compare.
bool LessIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    // After folding, '\' (0x5C) sorts before every letter (0x61 and up), so "ABC\d" comes before
    // "abcD". When one key is a prefix of the other, the shorter one comes first.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
        unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::string UpperCopy(const std::string& text)
{
    std::string upper(text);
    for (char& c : upper)
        c = UpperAscii(c);
    return upper;
}

std::vector<std::string> SortedIgnoringCase(std::vector<std::string> keys)
{
    // The sort is stable, so keys that differ only in case keep their input order.
    std::stable_sort(keys.begin(), keys.end(), LessIgnoringAsciiCase);
    return keys;
}

}  // namespace

std::vector<std::string> ReduceKeyList(const std::vector<std::string>& subkeys)
{
    std::vector<std::string> reduced;
    // Starts empty, so a key with an empty head, such as one beginning with a backslash, is
    // dropped when it comes first.
    std::string remembered;
    for (const std::string& key : SortedIgnoringCase(subkeys)) {
        std::string upper = UpperCopy(key);
        size_t first = upper.find('\\');
        // One-part keys are always added and never compared, but each still becomes the value that
        // the next cut key is compared with.
        if (first == std::string::npos) {
            reduced.push_back(upper);
            remembered = upper;
            continue;
        }
        std::string head = upper.substr(0, first);
        std::string candidate = head;
        if (head == "CLSID" || head == "TYPELIB" || head == "MIME" || head == "INTERFACE") {
            // With no second backslash, substr takes the whole key, so "CLSID\{2}" stays as it is.
            // "CLSID\{1}\PROGID" has second = 9 and becomes "CLSID\{1}".
            size_t second = upper.find('\\', first + 1);
            candidate = upper.substr(0, second);
        }
        // Only the previous entry is checked, so a cut key can appear again when another key sorts
        // in between.
        if (candidate == remembered)
            continue;
        reduced.push_back(candidate);
        remembered = candidate;
    }
    return reduced;
}

std::vector<std::string> ReducedAccessKeys()
{
    std::vector<std::string> subkeys;
    for (size_t i = 0; i < kAccessKeyCount; ++i)
        if (kAccessKeys[i].root == KeyRoot::ClassesRoot)
            subkeys.push_back(kAccessKeys[i].subkey);
    return ReduceKeyList(subkeys);
}

std::vector<std::string> MachineAccessKeys()
{
    std::vector<std::string> subkeys;
    for (size_t i = 0; i < kAccessKeyCount; ++i)
        if (kAccessKeys[i].root == KeyRoot::LocalMachine)
            subkeys.push_back(kAccessKeys[i].subkey);
    // These keys are neither cut nor de-duplicated.
    std::vector<std::string> keys = SortedIgnoringCase(subkeys);
    for (std::string& key : keys)
        key = UpperCopy(key);
    return keys;
}

bool IsNoProgressParameter(const char* parameters)
{
    if (parameters == nullptr)
        return false;
    static const char kWord[] = "noprogress";
    size_t i = 0;
    // A shorter text reaches its terminator first, and the terminator never equals a letter of the
    // word, so the loop stops there without reading past it.
    for (; kWord[i] != 0; ++i)
        if (LowerAscii(parameters[i]) != kWord[i])
            return false;
    return parameters[i] == 0;
}
