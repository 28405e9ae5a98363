#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "mailconfig.h"

TEST(MailConfig, BuiltInRelaysMatchWholeNamesInAnyLetterCase)
{
    for (int i = 0; i < kBuiltInRelayCount; ++i) {
        std::string host = BuiltInRelayHost(i);
        ASSERT_FALSE(host.empty());
        EXPECT_EQ(FindBuiltInRelay(host.c_str()), i);
        std::string upper = host;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(FindBuiltInRelay(upper.c_str()), i);
        EXPECT_EQ(FindBuiltInRelay(host.substr(1).c_str()), -1);
        EXPECT_EQ(FindBuiltInRelay((host + ".").c_str()), -1);

        ProviderRelay provider = ProviderRelayFor(i);
        EXPECT_FALSE(provider.host.empty() || provider.account.empty() ||
                     provider.password.empty());
        EXPECT_EQ(FindBuiltInRelay(provider.host.c_str()), -1);
    }
    EXPECT_NE(BuiltInRelayHost(0), BuiltInRelayHost(1));
    EXPECT_EQ(FindBuiltInRelay(""), -1);
}
