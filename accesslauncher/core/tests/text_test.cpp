/*
 * Tests the Windows-free text helpers of core/text.h with fixed inputs and expected outputs: a
 * table-driven test for quote straightening, plus single checks for folder splitting, decimal text
 * and the log separator.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/text.h"

TEST(CopyCommandLine, StraightensTypographicQuotesInPlace)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"-CMD=\x93SOFTWARE\\Key\x94 -LOGGING", "-CMD=\"SOFTWARE\\Key\" -LOGGING"},
        {"\x93\x94\x93", "\"\"\""},
        {"a\x92" "b\x95", "a\x92" "b\x95"},  // neighbouring bytes stay as they are
        {"\"already\"", "\"already\""},
    };
    // Each copy is held by unique_ptr<char[]> because CopyCommandLine returns a new[] buffer that
    // the caller must delete[].
    for (const Case& c : cases) {
        std::unique_ptr<char[]> copy(CopyCommandLine(c.in.c_str()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy.get()), c.out) << c.in;
    }
}

TEST(CopyCommandLine, NullGivesEmptyText)
{
    std::unique_ptr<char[]> copy(CopyCommandLine(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], '\0');
}

TEST(FolderOfPath, TextBeforeLastBackslash)
{
    EXPECT_EQ(FolderOfPath("C:\\A\\B.exe"), "C:\\A");
    EXPECT_EQ(FolderOfPath("B.exe"), "");
    // A root path keeps only the drive, since its trailing backslash is itself the last one.
    EXPECT_EQ(FolderOfPath("C:\\"), "C:");
    EXPECT_EQ(FolderOfPath("\\\\server\\share\\x"), "\\\\server\\share");
}

TEST(DecimalText, SignedBaseTen)
{
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(2010), "2010");
    EXPECT_EQ(DecimalText(-2000000006), "-2000000006");
    // INT32_MIN checks that the sign and all ten digits survive the widening to long.
    EXPECT_EQ(DecimalText(INT32_MIN), "-2147483648");
}

TEST(LogFraming, SeparatorIsFiftyOneEqualsSigns)
{
    EXPECT_EQ(std::string(kLogSeparator), std::string(51, '='));
}
