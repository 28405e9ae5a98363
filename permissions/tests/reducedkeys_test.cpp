/*
 * Tests the key lists the permission reset walks: ReduceKeyList on small inputs that each show one
 * rule, the sort order around the backslash, the real reduced list's size and repeats, the machine
 * keys, and the noprogress word. Expected lists are written as ReduceKeyList returns them, already
 * sorted, cut and upper-cased.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reducedkeys.h"

namespace {

using Keys = std::vector<std::string>;

// Counts exact matches, to check how often a key repeats in the reduced list.
size_t CountOf(const Keys& keys, const std::string& key)
{
    return static_cast<size_t>(std::count(keys.begin(), keys.end(), key));
}

TEST(ReduceKeyList, CutsSortsAndDropsRepeatsOfCutKeys)
{
    struct Case {
        const char* what;
        Keys input;
        Keys expected;
    };
    // Two traced cases. "PipFile", "PipFile" and "PipFile\DefaultIcon" sort in that order; both
    // one-part keys are kept, and the third cuts to the remembered "PIPFILE" and is dropped. For
    // the empty head, the sort gives "\", "CLSID\", "x\\y": the first has an empty head equal to
    // the starting empty text, "CLSID\" has no second backslash and stays whole, and the last cuts
    // to "X".
    const Case cases[] = {
        {"one-part keys are kept every time", {"b", "a", "A"}, {"A", "A", "B"}},
        {"verb keys give their first part once",
         {"Access.Shortcut.Form.1\\shell\\Open\\command", "Access.Shortcut.Form.1\\DefaultIcon",
          "Access.ShortCut.Form.1\\shell\\print\\command"},
         {"ACCESS.SHORTCUT.FORM.1"}},
        {"a one-part key is not compared with the one before",
         {"PipFile", "PipFile\\DefaultIcon", "PipFile"}, {"PIPFILE", "PIPFILE"}},
        {"class, interface, type-library and MIME keys keep two parts",
         {"CLSID\\{1}\\InprocServer32", "clsid\\{1}\\ProgID", "CLSID\\{2}",
          "Interface\\{3}\\TypeLib", "TypeLib\\{4}\\9.0\\0\\win32",
          "MIME\\Database\\Content Type\\application/msaccess"},
         {"CLSID\\{1}", "CLSID\\{2}", "INTERFACE\\{3}", "MIME\\DATABASE", "TYPELIB\\{4}"}},
        {"other heads are cut to one part even when they look alike",
         {"CLSIDX\\{1}", "Mime2\\a\\b"}, {"CLSIDX", "MIME2"}},
        {"only A to Z change case", {"\xe9t\xc9\\x"}, {"\xe9T\xc9"}},
        {"an empty head matches the empty text remembered at the start",
         {"\\", "CLSID\\", "x\\\\y"}, {"CLSID\\", "X"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReduceKeyList(c.input), c.expected) << c.what;
}

TEST(ReduceKeyList, BackslashSortsBeforeLettersAsInTheCaseBlindCompare)
{
    // Folding down puts '\' (0x5C) before 'a'; folding up would put it after 'Z'.
    EXPECT_EQ(ReduceKeyList({"abc_x", "ABC\\d", "abcD"}), (Keys{"ABC", "ABC_X", "ABCD"}));
}

TEST(ReducedAccessKeys, TheAccessKeyList)
{
    Keys keys = ReducedAccessKeys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), ".ACCDA");
    EXPECT_EQ(keys.back(), "TYPELIB\\{5B87B6F0-17C8-11D0-AD41-00A0C90DC8D9}");
    // A one-part key is kept each time it occurs, so this one appears twice.
    EXPECT_EQ(CountOf(keys, ".ACCDA"), 2u);
    EXPECT_EQ(CountOf(keys, "CLSID\\{65BCBEE4-7728-41A0-97BE-14E1CAE36AAE}"), 1u);
    EXPECT_EQ(CountOf(keys, "MIME\\DATABASE"), 1u);
    EXPECT_EQ(CountOf(keys, "ACCESS.SHORTCUT.FORM.1"), 1u);
    EXPECT_EQ(CountOf(keys, "ACCESS.SHORTCUT.SHORTCUT.FORM.1"), 1u);
    EXPECT_EQ(CountOf(keys, "HTMLFILE"), 1u);
    // The subkeys are sorted, not the cut keys: "Report.1\..." sorts between
    // "Report" and "Report\CurVer" ('.' before '\'), so "Report" comes twice.
    EXPECT_EQ(CountOf(keys, "ACCESS.SHORTCUT.REPORT"), 2u);
    EXPECT_EQ(CountOf(keys, "ACCESSTHMLTEMPLATE"), 1u);
    // "Access.Database\CurVer" sorts before "Access.DatabaseWizardTemplate"
    // ('\' folds below letters), so the key comes once; N counts that.
    EXPECT_EQ(CountOf(keys, "ACCESS.DATABASE"), 1u);
    // An exact count: it changes with any edit to the key table or to the reduction rules.
    EXPECT_EQ(keys.size(), 166u);
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        size_t slashes = static_cast<size_t>(std::count(key.begin(), key.end(), '\\'));
        bool twoParts = key.rfind("CLSID\\", 0) == 0 || key.rfind("INTERFACE\\", 0) == 0 ||
                        key.rfind("TYPELIB\\", 0) == 0 || key.rfind("MIME\\", 0) == 0;
        EXPECT_EQ(slashes, twoParts ? 1u : 0u) << key;
        EXPECT_EQ(key.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << key;
        // Adjacent repeats are allowed only for one-part keys, because ReduceKeyList never
        // compares those.
        if (i > 0 && keys[i - 1] == key) {
            EXPECT_EQ(key.find('\\'), std::string::npos) << "only one-part keys repeat in a row";
        }
    }
}

TEST(MachineAccessKeys, SortedUpperCaseAndWhole)
{
    // Exactly the two machine keys, sorted and upper-cased, with every level kept.
    EXPECT_EQ(MachineAccessKeys(),
              (Keys{"SOFTWARE\\MICROSOFT\\OFFICE\\COMMON",
                    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\INSTALLER\\USERDATA\\S-1-5-18\\"
                    "COMPONENTS\\87FA5D886C9174D44BCEB5FA380DE229"}));
}

TEST(IsNoProgressParameter, WholeTextInAnyCase)
{
    struct Case {
        const char* parameters;
        bool expected;
    };
    // The null pointer is answered false without being read. The other cases show that only the
    // whole word counts, in any case.
    const Case cases[] = {
        {"noprogress", true}, {"NOPROGRESS", true}, {"NoProgress", true},
        {" noprogress", false}, {"noprogress ", false}, {"noprogress x", false},
        {"noprogres", false}, {"", false}, {nullptr, false}, {"-noprogress", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNoProgressParameter(c.parameters), c.expected)
            << (c.parameters ? c.parameters : "(null)");
}

}  // namespace
