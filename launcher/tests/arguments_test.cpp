/*
 * Table and spot checks of the three argument helpers, covering empty and one-character input, a
 * non-ASCII letter and a number far past the overflow guard.
 */
#include <gtest/gtest.h>

#include "arguments.h"

TEST(LauncherArguments, WhatCountsAsAPath)
{
    // The cases cover each path rule: a backslash first, a colon second, or a backslash third as
    // in "ab\c". A leading quote hides the colon of a quoted path.
    struct Case {
        const char* text;
        bool path;
    } cases[] = {
        {"C:\\My Data\\Books.qm", true},
        {"\\\\server\\share\\Books.qm", true},
        {"\\Books.qm", true},
        {"ab\\c", true},
        {"Books.qm", false},
        {"/demo", false},
        {"\"C:\\My Data\\Books.qm\" extra", false},
        {"", false},
        {"C", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathArgument(c.text), c.path) << c.text;
}

TEST(LauncherArguments, FirstWordLowered)
{
    EXPECT_EQ(FirstWordLower("/DEMO"), "/demo");
    EXPECT_EQ(FirstWordLower("/Demo Books.qm"), "/demo");
    EXPECT_EQ(FirstWordLower(""), "");
    EXPECT_EQ(FirstWordLower("Ä/DEMO"), "Ä/demo");  // only A to Z change
}

TEST(LauncherArguments, LeadingNumberOfAVersionText)
{
    EXPECT_EQ(LeadingNumber("10.0"), 10);
    EXPECT_EQ(LeadingNumber("6.3"), 6);
    EXPECT_EQ(LeadingNumber("-2x"), -2);
    EXPECT_EQ(LeadingNumber("x10"), 0);
    EXPECT_EQ(LeadingNumber(""), 0);
    EXPECT_EQ(LeadingNumber(nullptr), 0);
    // Twenty nines stop after nine digits, at 999999999, so only a lower bound is checked.
    EXPECT_GT(LeadingNumber("99999999999999999999"), 10);
}
