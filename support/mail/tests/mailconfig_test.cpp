/*
 * Checks that the built-in relay lookups agree with the kConfiguredRelays table. Each index must
 * map to its built-in host and provider details, and out-of-range indices must give empty results.
 * FindBuiltInRelay must accept a whole host name in any letter case, but reject a shortened name,
 * a name with a trailing dot, the provider host and the empty string.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>

#include "configuredrelays.h"
#include "mailconfig.h"

TEST(MailConfig, BuiltInRelaysAreTheConfiguredOnes)
{
    // Asserted rather than expected, because both loops index kConfiguredRelays up to
    // kBuiltInRelayCount.
    ASSERT_EQ(kBuiltInRelayCount, static_cast<int>(std::size(kConfiguredRelays)));
    for (int i = 0; i < kBuiltInRelayCount; ++i) {
        const ConfiguredRelay& relay = kConfiguredRelays[i];
        SCOPED_TRACE(relay.builtInHost);
        EXPECT_EQ(BuiltInRelayHost(i), relay.builtInHost);
        ProviderRelay provider = ProviderRelayFor(i);
        EXPECT_EQ(provider.host, relay.providerHost);
        EXPECT_EQ(provider.account, relay.account);
        EXPECT_EQ(provider.password, relay.password);
    }
    EXPECT_EQ(BuiltInRelayHost(-1), "");
    EXPECT_EQ(BuiltInRelayHost(kBuiltInRelayCount), "");
    EXPECT_EQ(ProviderRelayFor(kBuiltInRelayCount).host, "");
}

TEST(MailConfig, BuiltInRelaysMatchWholeNamesInAnyLetterCase)
{
    for (int i = 0; i < kBuiltInRelayCount; ++i) {
        std::string host = kConfiguredRelays[i].builtInHost;
        EXPECT_EQ(FindBuiltInRelay(host.c_str()), i);
        std::string upper = host;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(FindBuiltInRelay(upper.c_str()), i);
        EXPECT_EQ(FindBuiltInRelay(host.substr(1).c_str()), -1);
        EXPECT_EQ(FindBuiltInRelay((host + ".").c_str()), -1);
        EXPECT_EQ(FindBuiltInRelay(kConfiguredRelays[i].providerHost), -1);
    }
    EXPECT_EQ(FindBuiltInRelay(""), -1);
}
