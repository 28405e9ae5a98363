/*
 * Checks the cipher against known-answer single-block, variable-key and CBC vectors. It then
 * checks the snapshot wrappers: whole-block round trips, buffers whose length is not a positive
 * multiple of 8 left untouched, every buffer chained from the same start, and fixed file bytes for
 * one line. The hex helpers build keys and blocks most significant byte first, as the cipher does,
 * so vector strings compare directly with BlockHex and ToHex output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "snapshot/blowfish.h"
#include "snapshot/snapshottext.h"

namespace {

// Parses two hex digits per byte; a trailing odd digit is ignored because i + 1 must lie inside
// the string. std::stoul throws on a non-hex pair.
std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < n; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// Packs the first eight bytes big-endian, as LoadBlock does, so "FEDCBA9876543210" gives left
// 0xFEDCBA98 and right 0x76543210.
BlowfishBlock Block(const std::string& hex)
{
    std::vector<uint8_t> b = Hex(hex);
    return {(uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3],
            (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7]};
}

// Sixteen uppercase digits plus the terminator fill text[17], and uppercase matches the vector
// strings.
std::string BlockHex(const BlowfishBlock& block)
{
    char text[17];
    snprintf(text, sizeof text, "%08X%08X", block.left, block.right);
    return text;
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published single-block vectors (key, clear text, cipher text).
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published variable-length-key set: the first 1 to 24 bytes of one key,
// each enciphering FEDCBA9876543210.
const char kLongKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
const char* const kVariableKeyCiphers[24] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Spot-checks the first and last P words and two corner S words, which SetKey copies before mixing
// in the key.
TEST(BlowfishTest, TablesAreTheDigitsOfPi)
{
    EXPECT_EQ(kBlowfishInitialP[0], 0x243F6A88u);
    EXPECT_EQ(kBlowfishInitialP[1], 0x85A308D3u);
    EXPECT_EQ(kBlowfishInitialP[17], 0x8979FB1Bu);
    EXPECT_EQ(kBlowfishInitialS[0][0], 0xD1310BA6u);
    EXPECT_EQ(kBlowfishInitialS[3][255], 0x3AC372E6u);
}

TEST(BlowfishTest, PublishedVectorsBothWays)
{
    // Each vector gets a fresh cipher, so no table state carries over between keys; decrypting the
    // result must give back the clear text.
    for (const Vector& v : kEcbVectors) {
        std::vector<uint8_t> key = Hex(v.key);
        Blowfish cipher;
        cipher.SetKey(key.data(), key.size());
        BlowfishBlock block = Block(v.plain);
        cipher.Encrypt(block);
        EXPECT_EQ(BlockHex(block), v.cipher) << v.key << " " << v.plain;
        cipher.Decrypt(block);
        EXPECT_EQ(BlockHex(block), v.plain) << v.key;
    }
    std::vector<uint8_t> longKey = Hex(kLongKey);
    // Length n uses the first n bytes of kLongKey's 24, which SetKey repeats cyclically; the
    // result is checked against entry n - 1.
    for (size_t length = 1; length <= 24; ++length) {
        Blowfish cipher;
        cipher.SetKey(longKey.data(), length);
        BlowfishBlock block = Block("FEDCBA9876543210");
        cipher.Encrypt(block);
        EXPECT_EQ(BlockHex(block), kVariableKeyCiphers[length - 1]) << "key length " << length;
        cipher.Decrypt(block);
        EXPECT_EQ(BlockHex(block), "FEDCBA9876543210") << "key length " << length;
    }
}

TEST(BlowfishTest, PublishedCbcVectorBothWays)
{
    std::vector<uint8_t> key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
    Blowfish cipher;
    cipher.SetKey(key.data(), key.size());
    // "7654321 Now is the time for " with its NUL, zero-filled to 32 bytes.
    std::vector<uint8_t> data =
        Hex("37363534333231204E6F77206973207468652074696D6520666F722000000000");
    const std::vector<uint8_t> plain = data;
    // The chaining value is passed by value, so the same Block is given again to decrypt; the 32
    // bytes are four whole blocks, and all four are enciphered.
    CbcEncrypt(cipher, Block("FEDCBA9876543210"), data.size(), data.data());
    EXPECT_EQ(ToHex(data.data(), data.size()),
              "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    CbcDecrypt(cipher, Block("FEDCBA9876543210"), data.size(), data.data());
    EXPECT_EQ(data, plain);
}

// Byte i is (i * 37 + 11) mod 256. Because 37 is odd, any 256 consecutive bytes are all different,
// so buffers of up to 256 bytes hold no two equal blocks.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

TEST(BlowfishTest, SnapshotCipherRoundTripsWholeBlocks)
{
    // These run from one to 512 whole blocks; the u literals deduce
    // std::initializer_list<unsigned>, and each value converts to size_t.
    for (size_t n : {8u, 16u, 24u, 256u, 4096u}) {
        std::vector<uint8_t> data = Pattern(n);
        const std::vector<uint8_t> plain = data;
        BlowfishSetKey();
        BlowfishEncryptCbc(n, data.data());
        EXPECT_NE(data, plain) << n;
        // The key schedule is run again and the chaining starts over.
        BlowfishSetKey();
        BlowfishDecryptCbc(n, data.data());
        EXPECT_EQ(data, plain) << n;
    }
}

TEST(BlowfishTest, SnapshotCipherLeavesPartialBuffersAlone)
{
    // The lengths 9, 15 and 17 hold a whole block yet are still left alone, because the wrappers
    // need n % 8 == 0, not just n >= 8.
    for (size_t n : {0u, 1u, 7u, 9u, 15u, 17u}) {
        std::vector<uint8_t> data = Pattern(n + 1);  // one byte beyond n, never touched
        const std::vector<uint8_t> plain = data;
        BlowfishSetKey();
        BlowfishEncryptCbc(n, data.data());
        EXPECT_EQ(data, plain) << n;
        BlowfishDecryptCbc(n, data.data());
        EXPECT_EQ(data, plain) << n;
    }
}

TEST(BlowfishTest, SnapshotCipherChainsFromTheSameStartForEveryBuffer)
{
    // Two equal blocks differ once chained; the same buffer enciphered again,
    // without a new key schedule, gives the same bytes.
    std::vector<uint8_t> first(16, 'A');
    BlowfishSetKey();
    BlowfishEncryptCbc(first.size(), first.data());
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 8),
              std::vector<uint8_t>(first.begin() + 8, first.end()));
    std::vector<uint8_t> second(16, 'A');
    // No BlowfishSetKey is called here. g_initialChain is unchanged, since CbcEncrypt chains from
    // its own copy, so second must equal first.
    BlowfishEncryptCbc(second.size(), second.data());
    EXPECT_EQ(first, second);
}

TEST(BlowfishTest, SnapshotFileBytesStayReadableAcrossBuilds)
{
    // Computed apart from this code: a change of key, chaining seed or word
    // order would make the files already written unreadable.
    std::string bytes = EncipherSnapshot("HKEY_CLASSES_ROOT\\.mdb\t=REG_SZ\tAccess.MDBFile\n");
    // The 46-byte line gets two 0xFF bytes of padding, making 48 bytes and 96 hex digits. Read
    // back, it splits into three fields, since its value name is empty.
    EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              "7BBD43079C7A7C7FB5848D86140F671DCF2AE95EE6AE8368E787862C9B9F3FCA"
              "6AD6E32489069BA354845CD72E5E2CE6");
}

}  // namespace
