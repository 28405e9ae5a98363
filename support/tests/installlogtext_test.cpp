/*
 * Checks the two pure helpers behind the install-log rewrite: which lines count as source lines,
 * and the exact text of a replacement line.
 */
#include <gtest/gtest.h>

#include "support/installlogtext.h"

TEST(InstallLogText, SourceLinesAreFoundInAnyCaseAndOnlyAtTheStart)
{
    struct Case { const char* line; bool source; };
    const Case cases[] = {
        {"Source: C:\\x.msi\n", true}, {"SOURCE:", true}, {"source:x", true},
        {"Source", false}, {" Source: x", false}, {"Sourc e:", false}, {"", false},
        {"\xD3ource:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInstallLogSourceLine(c.line), c.source) << c.line;
}

TEST(InstallLogText, ReplacementLineHasTheFixedLayout)
{
    // Month, day, hour, minute and second are padded to two digits, and a size beyond 32 bits is
    // printed in full.
    EXPECT_EQ(FormatInstallLogSourceLine("C:\\Q\\Install File\\setup.exe", 3, 7, 2024, 9, 5, 1,
                                         5000000000ull),
              "Source: C:\\Q\\Install File\\setup.exe | 03-07-2024 | 09:05:01 | 5000000000\n");
    // A null file name leaves the name field empty.
    EXPECT_EQ(FormatInstallLogSourceLine(nullptr, 12, 31, 1999, 23, 59, 59, 0),
              "Source:  | 12-31-1999 | 23:59:59 | 0\n");
}
