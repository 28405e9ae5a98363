/*
 * Checks the shared registry-key table three ways: the order of hive rows and a few landmark rows;
 * counts of value names, exact repeats and letter-case pairs; and a SHA-256 digest of the whole
 * table in a canonical text form. The digest comes from a self-contained SHA-256, so the test
 * needs no crypto library. That SHA-256 is checked against two known vectors before the table is
 * hashed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "accesskeys.h"

namespace {

// The cast to unsigned char keeps bytes above 127 out of the range where tolower is undefined.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// SHA-256 of a text, as lower-case hex: enough to pin a table in one line.
std::string Sha256Hex(const std::string& text)
{
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Appends the 0x80 marker, then zero bytes up to 56 mod 64, then the bit length as a
    // big-endian 64-bit number, so the size becomes a multiple of 64. For "abc" that is 3 + 1 + 52
    // + 8 = 64 bytes, one block.
    std::string padded = text + '\x80';
    while (padded.size() % 64 != 56)
        padded += '\0';
    uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
    for (int i = 7; i >= 0; --i)
        padded += static_cast<char>((bits >> (8 * i)) & 0xFF);
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t block = 0; block < padded.size(); block += 64) {
        uint32_t w[64];
        // The block's first 16 schedule words are read big-endian, four bytes each.
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            for (int j = 0; j < 4; ++j)
                w[i] = (w[i] << 8) | static_cast<unsigned char>(padded[block + 4 * i + j]);
        }
        // Extends the schedule from 16 to 64 words from earlier words.
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t v[8];
        std::copy(h, h + 8, v);
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = v[7] + (rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25)) +
                          ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[i] + w[i];
            uint32_t t2 = (rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22)) +
                          ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            // Moves v[0..6] up one place, dropping the old v[7]. v[4] then holds the old v[3]
            // before t1 is added, and v[0] gets t1 + t2.
            std::copy_backward(v, v + 7, v + 8);
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i)
            h[i] += v[i];
    }
    std::string hex;
    for (uint32_t word : h) {
        char part[9];
        // %08x keeps leading zeros, so each of the eight words gives exactly 8 digits, 64 in all.
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(word));
        hex += part;
    }
    return hex;
}

// Rows below kAccessClassesRootCount must be under the classes root and the rest under the machine
// hive. Messages count rows from 1, so index 174 is reported as row 175.
TEST(AccessKeys, ClassesRootRowsFirstThenTheTwoMachineRows)
{
    for (size_t i = 0; i < kAccessKeyCount; ++i)
        EXPECT_EQ(kAccessKeys[i].root,
                  i < kAccessClassesRootCount ? KeyRoot::ClassesRoot : KeyRoot::LocalMachine)
            << "row " << i + 1;
    EXPECT_STREQ(kAccessKeys[0].subkey, ".accda");
    EXPECT_STREQ(kAccessKeys[0].valueName, "");
    // Index 348 is the last classes-root row.
    EXPECT_STREQ(kAccessKeys[348].subkey, "PipFile\\DefaultIcon");
    EXPECT_STREQ(kAccessKeys[348].valueName, "");
    EXPECT_STREQ(kAccessKeys[26].subkey, "Access.ADEFile\\CurVer");  // repeated as row 175
    EXPECT_STREQ(kAccessKeys[174].subkey, "Access.ADEFile\\CurVer");
    EXPECT_STREQ(kAccessKeys[349].subkey, "SOFTWARE\\Microsoft\\Office\\Common");
    EXPECT_STREQ(kAccessKeys[349].valueName, "LastAccessInstall");
    EXPECT_STREQ(kAccessKeys[350].subkey,
                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
                 "Components\\87FA5D886C9174D44BCEB5FA380DE229");
    EXPECT_STREQ(kAccessKeys[350].valueName, "00004102110000000000000000F01FEC");
}

TEST(AccessKeys, ValueNamesRepeatsAndLetterCasePairs)
{
    // Three tallies: how often each value name occurs, how often each exact subkey/value pair
    // occurs, and which subkey spellings share one case-folded pair.
    std::map<std::string, int> names;
    std::map<std::pair<std::string, std::string>, int> exact;
    std::map<std::pair<std::string, std::string>, std::set<std::string>> folded;
    for (const AccessKey& key : kAccessKeys) {
        ASSERT_NE(key.subkey, nullptr);
        ASSERT_NE(key.valueName, nullptr);
        ++names[key.valueName];
        ++exact[{key.subkey, key.valueName}];
        folded[{Lower(key.subkey), Lower(key.valueName)}].insert(key.subkey);
    }
    std::map<std::string, int> expected = {
        {"", 231}, {"Version", 54}, {"command", 52}, {"Content Type", 5},
        {"InprocServer32", 3}, {"LocalServer32", 2}, {"Extension", 1}, {"NoOpen", 1},
        {"LastAccessInstall", 1}, {"00004102110000000000000000F01FEC", 1}};
    EXPECT_EQ(names, expected);

    int repeats = 0;
    // A pair seen n times adds n - 1, so 13 counts surplus rows, not duplicated pairs.
    for (const auto& entry : exact)
        repeats += entry.second - 1;
    EXPECT_EQ(repeats, 13);

    // A folded pair with more than one spelling is a letter-case pair, and each such pair must
    // have exactly two spellings.
    int casePairs = 0;
    for (const auto& entry : folded)
        if (entry.second.size() > 1) {
            EXPECT_EQ(entry.second.size(), 2u) << entry.first.first;
            ++casePairs;
        }
    EXPECT_EQ(casePairs, 6);
}

// Every row, pinned. The digest is the SHA-256 of the table's canonical text:
// one line per row in table order, made of "HKCR" or "HKLM", a tab, the subkey
// (single backslashes, letter case as listed), a tab, the value name (empty for
// the default value) and a line feed, with no other bytes. It was made from the
// published list of the 351 rows, written out in that form and given to
// `sha256sum`; any changed, missing, added or moved row changes it.
TEST(AccessKeys, EveryRowIsPinned)
{
    // The second vector has 56 bytes. 56 + 1 + 8 exceeds 64, so its padding spills into a second
    // block and the multi-block path is exercised.
    ASSERT_EQ(Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_EQ(Sha256Hex(std::string(56, 'a')),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    std::string text;
    for (const AccessKey& key : kAccessKeys) {
        text += key.root == KeyRoot::ClassesRoot ? "HKCR\t" : "HKLM\t";
        text += std::string(key.subkey) + "\t" + key.valueName + "\n";
    }
    // On a mismatch the whole canonical text is printed, so the changed row can be found.
    EXPECT_EQ(Sha256Hex(text), "c53d61fb0d99607e9dd66a4e2857c7b4d775ef2cfb4ad557a055dd4342287daf")
        << text;
}

}  // namespace
