/*
 * Drives the command-line text rules from tables of inputs and expected outputs. ParseCommandLine
 * consumes leading dash options, matching names regardless of letter case and skipping unknown
 * ones. It stops at the first word that does not start with a dash and keeps the rest as
 * parsedCmdLine. For each case every LaunchOptions field is compared with an Expected that starts
 * at the defaults and is changed only by that case's lambda, so a stray change to any other field
 * fails. The other tests cover quote and space trimming, finding the database path, moving the
 * database into local app data and replacing placeholders.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/options.h"

namespace {

// Fields a case expects; the others must keep their defaults.
struct Expected {
    std::string parsed;
    // These defaults must match a freshly constructed LaunchOptions, because a case only overrides
    // the fields it expects to change.
    int32_t showMode = 3;
    int logging = 0;
    int32_t waitMs = 15000;
    int32_t lang = 0;
    std::string cmdKey;
    std::string valueName = "CmdLine";
    std::string trustedFolder;
    std::string secFile;
    int flags = 0;  // bits: openKeys 1, capture 2, restore 4, noProgress 8, subfolders 16,
                    // windowsProfile 32, waitForAccessToClose 64
};

struct Case {
    const char* line;
    Expected out;
};

Expected E(std::string parsed)
{
    Expected e;
    e.parsed = std::move(parsed);
    return e;
}
// For example, the "-LANG=1036 -LOGGING" case starts from the defaults and its lambda sets only
// lang to 1036 and logging to 1.
template <class F>
Expected E(std::string parsed, F change)
{
    Expected e = E(std::move(parsed));
    change(e);
    return e;
}

int Flags(const LaunchOptions& o)
{
    // Packs the seven switches into one number. With all of them set this gives 1+2+4+8+16+32+64 =
    // 127, the value the all-switches case expects.
    return o.openKeys | o.capture << 1 | o.restore << 2 | o.noProgress << 3 | o.subfolders << 4 |
           o.bWindowsProfile << 5 | o.waitForAccessToClose << 6;
}

TEST(ParseCommandLine, TableOfCommandLines)
{
    // Checks that a 5000-character quoted key is kept whole and that 200 options are all consumed.
    // The options alternate, starting with -NORMAL at i = 0 and ending with -min at i = 199, and
    // the last one wins, so showMode ends at 2.
    const std::string longKey(5000, 'K');
    std::string manyOptions;
    for (int i = 0; i < 200; ++i)
        manyOptions += (i % 2 ? "-min " : "-NORMAL ");
    manyOptions += "db.accdb";
    const std::string keyLine = "-CMD=\"" + longKey + "\" x";

    // -WAIT values are clamped: 99999999999 becomes INT32_MAX, text that is not a number gives 0,
    // and a bare "-WAIT=" leaves "=" behind. An unquoted -CMD value is not taken, and its text
    // after the name stays in the parsed line.
    const Case cases[] = {
        {"", E("")},
        {"   ", E("")},
        {"/runtime \"C:\\A\\B.accdb\"", E("/runtime \"C:\\A\\B.accdb\"")},
        // names ignore letter case
        {"-logging -Min x", E("x", [](Expected& e) { e.logging = 1; e.showMode = 2; })},
        // the later show option wins
        {"-MIN -NORMAL", E("", [](Expected& e) { e.showMode = 1; })},
        {"-WAIT=0 \"C:\\My Data\\B.accdb\"",
         E("\"C:\\My Data\\B.accdb\"", [](Expected& e) { e.waitMs = 0; })},
        {"-WAIT=abc x", E("x", [](Expected& e) { e.waitMs = 0; })},
        {"-WAIT=-20 x", E("x", [](Expected& e) { e.waitMs = -20; })},
        {"-WAIT=99999999999 x", E("x", [](Expected& e) { e.waitMs = INT32_MAX; })},
        {"-WAIT=", E("=")},
        {"-WAIT", E("")},
        {"-WAIT= x", E("x")},  // "= " is consumed, the value stays
        {"-LANG=1036 -LOGGING", E("", [](Expected& e) { e.lang = 1036; e.logging = 1; })},
        {"-CMD=SOFTWARE\\X", E("=SOFTWARE\\X", [](Expected& e) { e.cmdKey = ""; })},
        {"-CMD=\"SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\"",
         E("", [](Expected& e) {
             // A quoted value may contain spaces, and the quotes themselves are removed.
             e.cmdKey = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze";
         })},
        {"-VALUE", E("", [](Expected& e) { e.valueName = ""; })},
        {"-VALUE=\"Other\" -CMD=\"K\"",
         E("", [](Expected& e) { e.valueName = "Other"; e.cmdKey = "K"; })},
        {"-CMD=\"\" x", E("x")},
        {"-CMD=\"", E("=\"")},
        {"-TRUSTEDFOLDER=\"C:\\Data", E("", [](Expected& e) { e.trustedFolder = "C:\\Data"; })},
        {"-SECFILE=\"C:\\App\\x.mdw\"\"db\"",
         E("\"db\"", [](Expected& e) { e.secFile = "C:\\App\\x.mdw"; })},
        {"-FOO -LOGGING x", E("x", [](Expected& e) { e.logging = 1; })},
        {"-LOGGING=1 x", E("=1 x", [](Expected& e) { e.logging = 1; })},
        {"/runtime -LOGGING", E("/runtime -LOGGING")},
        {"-LOGGING x -MIN", E("x -MIN", [](Expected& e) { e.logging = 1; })},
        {"- x", E("x")},
        {"-OPENKEYS -CAPTURE -RESTORE -NOPROGRESS -SUBFOLDERS -WINDOWSPROFILE "
         "-WAITFORACCESSTOCLOSE \t-x",
         E("\t-x", [](Expected& e) { e.flags = 127; })},
        {keyLine.c_str(), E("x", [&](Expected& e) { e.cmdKey = longKey; })},
        {manyOptions.c_str(), E("db.accdb", [](Expected& e) { e.showMode = 2; })},
    };
    for (const Case& c : cases) {
        LaunchOptions o;
        ParseCommandLine(c.line, o);
        // The first 60 characters identify the failing case in each message, which keeps the
        // 5000-character key line readable.
        std::string at = std::string(c.line).substr(0, 60);
        EXPECT_EQ(o.parsedCmdLine, c.out.parsed) << at;
        EXPECT_EQ(o.showMode, c.out.showMode) << at;
        EXPECT_EQ(o.logging, c.out.logging) << at;
        EXPECT_EQ(o.waitMs, c.out.waitMs) << at;
        EXPECT_EQ(o.lang, c.out.lang) << at;
        EXPECT_EQ(o.cmdKey, c.out.cmdKey) << at;
        EXPECT_EQ(o.valueName, c.out.valueName) << at;
        EXPECT_EQ(o.trustedFolder, c.out.trustedFolder) << at;
        EXPECT_EQ(o.secFile, c.out.secFile) << at;
        EXPECT_EQ(Flags(o), c.out.flags) << at;
    }
}

TEST(CommandLineText, QuotesAndSpaces)
{
    // One leading quote and one trailing quote are removed independently, so a lone quote yields
    // an empty string.
    const char* const quotes[][2] = {
        {"\"K\"", "K"}, {"\"K", "K"}, {"K\"", "K"}, {"\"", ""}, {"\"\"", ""}, {"K", "K"}, {"", ""},
    };
    for (auto& q : quotes)
        EXPECT_EQ(StripQuotes(q[0]), q[1]) << q[0];
    EXPECT_EQ(TrimLeadingSpaces("   a b "), "a b ");
    // Only spaces are trimmed; a leading tab stops the trim.
    EXPECT_EQ(TrimLeadingSpaces("\t a"), "\t a");
    EXPECT_EQ(TrimLeadingSpaces("    "), "");
}

TEST(ExtractDatabasePath, FirstExtensionInListOrder)
{
    // The result is lowercased. It runs from after the opening quote, or from the start of the
    // text when unquoted, through the extension. Extensions are tried in a fixed list order rather
    // than by position, so in the fifth case ".accde" is found before the earlier ".mdb". A match
    // at index 0 gives an empty result.
    const char* const cases[][2] = {
        {"/runtime \"C:\\Apps\\My.ACCDB\" /wrkgrp \"C:\\Apps\\Sec.mdw\"", "c:\\apps\\my.accdb"},
        {"C:\\Apps\\My.mdb /excl", "c:\\apps\\my.mdb"},
        {".mdb", ""},
        {"   .mdb", ""},  // index 0 once the spaces are gone
        {"/x \"C:\\A.mdb\" \"D:\\B.accde\"", "d:\\b.accde"},
        {"/profile P C:\\Apps\\My.adp", "/profile p c:\\apps\\my.adp"},
        {"no database", ""},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(ExtractDatabasePath(c[0]), c[1]) << c[0];
}

TEST(WindowsProfile, DatabaseMovesIntoLocalAppData)
{
    // The text up to the database is kept and the database's folder is replaced by the local
    // folder, with the file name lowercased. What followed the database is replaced by
    // parsedCmdLine after a closing quote and a space. With no backslash in the path, the local
    // folder is simply prefixed, and an empty line still gets the closing quote.
    const char* const cases[][4] = {
        // command line, parsedCmdLine, local app data, result
        {"/runtime \"C:\\Apps\\My.accdb\"", "", "L:\\Local", "/runtime \"L:\\Local\\my.accdb\" "},
        {"/wrkgrp \"C:\\S.mdw\" /runtime \"D:\\Data\\Q.accdb\" /excl", "/cmd go", "L",
         "/wrkgrp \"C:\\S.mdw\" /runtime \"L\\q.accdb\" /cmd go"},
        {"\"Books.accdb\"", "", "Failed", "Failedbooks.accdb\" "},
        {"C:x.mdb", "", "L", "Lc:x.mdb\" "},
        {"", "", "L", "L\" "},
    };
    for (auto& c : cases)
        EXPECT_EQ(RewriteForWindowsProfile(c[0], c[1], c[2]), c[3]) << c[0];
}

TEST(Placeholders, EveryOccurrenceCaseSensitive)
{
    // The values are given in the order APPDATA, USERNAME, LOCALAPPDATA. Every exact-case
    // occurrence is replaced, and text in other cases such as "%appdata%" is left alone.
    EXPECT_EQ(ExpandPlaceholderValues("%APPDATA%\\a %APPDATA% %appdata%", "R", "u", "L"),
              "R\\a R %appdata%");
    EXPECT_EQ(ExpandPlaceholderValues("%USERNAME%-%LOCALAPPDATA%\\x", "R", "u", "L"), "u-L\\x");
    EXPECT_EQ(ExpandPlaceholderValues("\"%APPDATA%\\q.accdb\"", "", "", ""), "\"\\q.accdb\"");
    // A value holding its own placeholder is put in once, not forever.
    EXPECT_EQ(ExpandPlaceholderValues("%APPDATA%|%APPDATA%", "%APPDATA%", "", ""),
              "%APPDATA%|%APPDATA%");
}

}  // namespace
