/*
 * Table checks for FileNameOfPath and for the two fixed launcher argument builders.
 */
#include <gtest/gtest.h>

#include <string>

#include "starttext.h"

// keep decides whether the extension stays; without it only the last dot is cut, so b.c.d gives
// b.c. A path with no backslash, or whose last one is no later than the third character, fails,
// while a deeper trailing backslash succeeds with an empty name. Each case starts from "stale", so
// failure must visibly clear the buffer.
TEST(StartText, FileNameOfPath)
{
    struct Case {
        const char* path;
        bool keep;
        bool ok;
        const char* name;
    } cases[] = {
        {"C:\\Program Files\\Common Files\\X\\Ambrel.exe", true, true, "Ambrel.exe"},
        {"C:\\Program Files\\Common Files\\X\\Ambrel.exe", false, true, "Ambrel"},
        {"C:\\A\\b.c.d", false, true, "b.c"},
        {"C:\\A\\noext", false, true, "noext"},
        {"C:\\Ambrel.exe", true, false, ""},  // last backslash is the third character
        {"AB\\", true, false, ""},
        {"Ambrel.exe", true, false, ""},
        {"", true, false, ""},
        {nullptr, true, false, ""},
        {"C:\\A\\", true, true, ""},
    };
    for (const Case& c : cases) {
        char out[32] = "stale";
        EXPECT_EQ(FileNameOfPath(c.path, out, sizeof out, c.keep), c.ok) << (c.path ? c.path : "null");
        EXPECT_STREQ(out, c.name) << (c.path ? c.path : "null");
    }
    // A four-byte buffer cannot hold Ambrel.exe, so the call fails and must still leave an empty
    // string.
    char small[4] = "x";
    EXPECT_FALSE(FileNameOfPath("C:\\A\\Ambrel.exe", small, sizeof small, true));
    EXPECT_STREQ(small, "");
}

TEST(StartText, AccessLauncherParameters)
{
    EXPECT_EQ(Version5Parameters(),
              "-CMD=\"SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\"");
    EXPECT_EQ(Version6Parameters("C:\\P\\", "C:\\P\\"),
              "/profile \"Quillmark Rivavuze\" /wrkgrp \"C:\\P\\System.mdw\" "
              "\"C:\\P\\Quillmark.accdb\" /runtime");
    EXPECT_EQ(Version6Parameters("", ""),
              "/profile \"Quillmark Rivavuze\" /wrkgrp \"System.mdw\" \"Quillmark.accdb\" /runtime");
}
