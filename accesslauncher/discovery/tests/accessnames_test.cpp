/*
 * Checks the name rules of discovery/accessnames.h: how a shell command is reduced to an
 * upper-cased Access folder, how product codes and four-digit language texts are spelled, and the
 * size and fixed positions of the fallback language list.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/accessnames.h"

TEST(AccessFolderFromCommand, UpperCasedFolderBeforeTheProgram)
{
    const char* const cases[][2] = {
        {"\"C:\\Program Files\\Microsoft Office\\Office14\\MSACCESS.EXE\" /NOSTARTUP \"%1\"",
         "C:\\PROGRAM FILES\\MICROSOFT OFFICE\\OFFICE14"},
        {"c:\\office14\\msaccess.exe /x", "C:\\OFFICE14"},
        {"C:\\Runtime\\Office14\\MSACCESS.EXE", "C:\\RUNTIME\\OFFICE14"},
        {"C:\\Other\\viewer.exe \"%1\"", "C:\\OTHER\\VIEWER.EXE \"%1\""},
        {"\\MSACCESS.EXE", ""},
        {"\"\\MSACCESS.EXE\"", ""},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(AccessFolderFromCommand(c[0]), c[1]) << c[0];
}

TEST(RuntimeCodes, ProductCodesAndLanguageList)
{
    EXPECT_EQ(RuntimeProductCode(LanguageCodeText(1033)), "{90140000-001C-0409-0000-0000000FF1CE}");
    EXPECT_EQ(LanguageCodeText(0x7C04), "7C04");
    // %04X pads to four digits but never cuts, so a value above 0xFFFF keeps all five.
    EXPECT_EQ(LanguageCodeText(0x12345), "12345");
    EXPECT_EQ(LanguageCodeText(4), "0004");
    // The runtime tests depend on this count and order when they list every code tried.
    ASSERT_EQ(iNumLangCodes, 13);
    EXPECT_STREQ(kRuntimeLanguageCodes[0], "0000");
    EXPECT_STREQ(kRuntimeLanguageCodes[6], "0407");
    EXPECT_STREQ(kRuntimeLanguageCodes[12], "041E");
}
