/*
 * Checks the snapshot text format from end to end: lines written by the Append helpers, the
 * enciphered file EncipherSnapshot makes from them, and the triples ReadSnapshotText gives back.
 * Decipher undoes the cipher so that padding can be inspected. Describe flattens triples into one
 * string, so a whole result is compared in a single expectation. The last test pins down the
 * number and text rules the file accepts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "snapshot/blowfish.h"
#include "snapshot/snapshottext.h"

namespace {

// Deciphers the copy in place with the key BlowfishSetKey sets without arguments; the callers here
// pass whole 8-byte blocks (16 and 24 bytes).
std::string Decipher(std::string bytes)
{
    BlowfishSetKey();
    BlowfishDecryptCbc(bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]));
    return bytes;
}

// Each triple becomes [path|type|data], so an empty result is the empty string and order shows.
std::string Describe(const std::vector<SnapshotTriple>& triples)
{
    std::string text;
    for (const SnapshotTriple& t : triples)
        text += "[" + t.entryPath + "|" + t.type + "|" + t.data + "]";
    return text;
}

TEST(SnapshotTextTest, LinesOfTheFile)
{
    std::string plain;
    // An empty value name leaves nothing between the tab and "=", and the entry path then ends at
    // the key.
    AppendSnapshotTextLine(plain, "HKEY_CLASSES_ROOT", ".mdb", "", "Access.MDBFile");
    AppendSnapshotTextLine(plain, "HKEY_CLASSES_ROOT", ".accda", "Content Type",
                           "application/msaccess addin");
    AppendSnapshotNumberLine(plain, "HKEY_LOCAL_MACHINE", "SOFTWARE\\Microsoft\\Office\\Common",
                             "LastAccessInstall", 0xFFFFFFFFu);
    // An empty hive still writes the backslash, so the line starts with one.
    AppendSnapshotNumberLine(plain, "", "Key", "Zero", 0);
    // The trailing true selects REG_EXPAND_SZ in place of REG_SZ.
    AppendSnapshotTextLine(plain, "HKEY_CLASSES_ROOT", "Access.MDBFile\\DefaultIcon", "",
                           "%ProgramFiles%\\Office14\\MSACCESS.EXE,1", true);
    EXPECT_EQ(plain,
              "HKEY_CLASSES_ROOT\\.mdb\t=REG_SZ\tAccess.MDBFile\n"
              "HKEY_CLASSES_ROOT\\.accda\tContent Type=REG_SZ\tapplication/msaccess addin\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\Common\tLastAccessInstall="
              "REG_DWORD\t4294967295\n"
              "\\Key\tZero=REG_DWORD\t0\n"
              "HKEY_CLASSES_ROOT\\Access.MDBFile\\DefaultIcon\t=REG_EXPAND_SZ\t"
              "%ProgramFiles%\\Office14\\MSACCESS.EXE,1\n");

    // Each line reads back as the entry path it was written for.
    EXPECT_EQ(Describe(ReadSnapshotText(EncipherSnapshot(plain))),
              "[HKEY_CLASSES_ROOT\\.mdb|REG_SZ|Access.MDBFile]"
              "[HKEY_CLASSES_ROOT\\.accda\\Content Type|REG_SZ|application/msaccess addin]"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\Common\\LastAccessInstall|"
              "REG_DWORD|4294967295]"
              "[\\Key\\Zero|REG_DWORD|0]"
              "[HKEY_CLASSES_ROOT\\Access.MDBFile\\DefaultIcon|REG_EXPAND_SZ|"
              "%ProgramFiles%\\Office14\\MSACCESS.EXE,1]");
    EXPECT_EQ(SnapshotEntryPath("HKEY_CLASSES_ROOT", ".mdb", ""), "HKEY_CLASSES_ROOT\\.mdb");
    EXPECT_EQ(SnapshotEntryPath("HKEY_CLASSES_ROOT", ".accda", "Content Type"),
              "HKEY_CLASSES_ROOT\\.accda\\Content Type");
}

TEST(SnapshotTextTest, PaddedWithFfToWholeBlocks)
{
    EXPECT_EQ(EncipherSnapshot(""), "");
    std::string sixteen(16, 'a');
    // A whole number of blocks gets no padding.
    EXPECT_EQ(Decipher(EncipherSnapshot(sixteen)), sixteen);
    std::string seventeen(17, 'a');
    std::string bytes = EncipherSnapshot(seventeen);
    // 17 bytes round up to three blocks: 24 bytes, the last seven of them 0xFF.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(Decipher(bytes), seventeen + std::string(7, '\xFF'));
}

TEST(SnapshotTextTest, ReadingRules)
{
    struct Case {
        std::string plain;
        std::string triples;
    } cases[] = {
        {"", ""},
        {"\n\nA\t=REG_SZ\tB\n\n", "[A|REG_SZ|B]"},
        // Trailing blanks go from the path and the type, not from the data.
        {"A  \tN  =REG_SZ  \t data  \n", "[A\\N|REG_SZ| data  ]"},
        // A last line without its line feed was cut off: it is not read.
        {"A\t=REG_SZ\tB\xFF\xFF", ""},
        {"A\t=REG_SZ\tB\nC\t=REG_SZ\tC:\\Pr", "[A|REG_SZ|B]"},
        {"A\t=REG_SZ\tB\nC\t=REG_SZ\tC:\\Pr" + std::string(1, '\0') + "ogram\n",
         "[A|REG_SZ|B]"},
        {"A\t=REG_SZ\tB\n" + std::string(1, '\0') + "C\t=REG_SZ\tD\n", "[A|REG_SZ|B]"},
        {"A\t=REG_SZ\n", ""},                          // two fields
        {"A\tN=REG_SZ\tx=y\n", ""},                    // five fields
        {"A\t=REG_SZ\tx\ty\n", "[A\\REG_SZ|x|y]"},     // matches nothing later
        {"no separators\nA\tN=REG_DWORD\t7\n", "[A\\N|REG_DWORD|7]"},
        {"\t=\t==\t\n", ""},
    };
    // Each plain text is enciphered first, so the reader's deciphering path is the one exercised.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(ReadSnapshotText(EncipherSnapshot(c.plain))), c.triples)
            << "plain text: " << c.plain;
}

TEST(SnapshotTextTest, BytesThatDoNotDecipherAreReadAsTheyAre)
{
    // Not whole blocks: nothing is deciphered.
    std::string odd = "HKEY_CLASSES_ROOT\\.mdb\t=REG_SZ\tPlain\n";
    // The case only means something when the length is not a multiple of 8.
    ASSERT_NE(odd.size() % 8, 0u);
    EXPECT_EQ(Describe(ReadSnapshotText(odd)), "[HKEY_CLASSES_ROOT\\.mdb|REG_SZ|Plain]");

    // Whole blocks under another key decipher into noise.
    std::string plain = "HKEY_CLASSES_ROOT\\.mdb\t=REG_SZ\tAccess.MDBFile\n";
    // (8 - n % 8) % 8 adds nothing when n is already whole blocks: n 48 gives 0, n 45 gives 3.
    plain.append((8 - plain.size() % 8) % 8, '\xFF');
    const uint8_t otherKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Blowfish other;
    other.SetKey(otherKey, sizeof otherKey);
    // Enciphered under the other key with a zero starting block; the loop also passes when no
    // triple comes back at all.
    CbcEncrypt(other, {0, 0}, plain.size(), reinterpret_cast<uint8_t*>(&plain[0]));
    for (const SnapshotTriple& t : ReadSnapshotText(plain))
        EXPECT_NE(t.type, "REG_SZ") << Describe({t});
}

TEST(SnapshotTextTest, NumbersAndTextsTheFileCarries)
{
    struct {
        const char* data;
        bool ok;
        uint32_t number;
    } numbers[] = {
        {"0", true, 0},        {"4294967295", true, 0xFFFFFFFFu}, {"007", true, 7},
        {"4294967296", false, 0}, {"99999999999", false, 0}, {"", false, 0},
        {"12a", false, 0},        {" 1", false, 0},          {"-1", false, 0},
    };
    for (const auto& c : numbers) {
        // A sentinel value; number is only checked when the parse succeeds.
        uint32_t number = 12345;
        EXPECT_EQ(ParseSnapshotNumber(c.data, number), c.ok) << c.data;
        if (c.ok) {
            EXPECT_EQ(number, c.number) << c.data;
        }
    }

    EXPECT_TRUE(SnapshotCarriesText("\"C:\\Program Files\\x.exe\" /open \"%1\""));
    EXPECT_TRUE(SnapshotCarriesText(" trailing blank "));
    // Empty text, and texts holding an equals sign, a tab or a line feed, are all refused here.
    for (const char* text : {"", "a=b", "tab\there", "two\nlines", "ends=", "\tleads"})
        EXPECT_FALSE(SnapshotCarriesText(text)) << text;
}

}  // namespace
