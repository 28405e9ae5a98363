#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "accesskeys.h"

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(AccessKeys, ClassesRootRowsFirstThenTheTwoMachineRows)
{
    for (size_t i = 0; i < kAccessKeyCount; ++i)
        EXPECT_EQ(kAccessKeys[i].root,
                  i < kAccessClassesRootCount ? KeyRoot::ClassesRoot : KeyRoot::LocalMachine)
            << "row " << i + 1;
    EXPECT_STREQ(kAccessKeys[0].subkey, ".accda");
    EXPECT_STREQ(kAccessKeys[0].valueName, "");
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
    for (const auto& entry : exact)
        repeats += entry.second - 1;
    EXPECT_EQ(repeats, 13);

    int casePairs = 0;
    for (const auto& entry : folded)
        if (entry.second.size() > 1) {
            EXPECT_EQ(entry.second.size(), 2u) << entry.first.first;
            ++casePairs;
        }
    EXPECT_EQ(casePairs, 6);
}

}  // namespace
