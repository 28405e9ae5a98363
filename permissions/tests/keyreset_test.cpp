// The key reset on scratch keys of the machine's classes. Wine keeps what is
// written to a key's access and audit lists while it runs, so the lists are
// written first and compared as security descriptor strings after the reset.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "keyreset.h"
#include "registryview.h"
#include "securitytext.h"

namespace {

// A scratch branch under the machine's classes key; SetUp and TearDown delete it, so each test
// starts without it.
const char kScratch[] = "SOFTWARE\\Classes\\QuillKeyResetTest";

class KeyResetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Writing audit lists needs this privilege; without it, every case would fail for a reason
        // that has nothing to do with the reset.
        ASSERT_TRUE(EnableSecurityPrivilege());
        DeleteRegKey(HKEY_LOCAL_MACHINE, kScratch);
    }
    void TearDown() override { DeleteRegKey(HKEY_LOCAL_MACHINE, kScratch); }
};

// The lists are written in SDDL: ID marks an inherited entry, CI marks container inheritance, BU
// is the Users group and KA is full key access. Each case expects every explicit entry to be gone,
// the inherited ones kept in order, and one inheritable Users grant placed first. The owner must
// not change.
TEST_F(KeyResetTest, ExplicitEntriesMakeWayForUsersInheritedOnesStay)
{
    struct Case {
        const char* what;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"explicit and inherited entries in both lists",
         "D:(A;;KR;;;BG)(A;CI;KA;;;BA)(A;ID;KA;;;SY)S:(AU;SA;KR;;;WD)(AU;IDSA;KA;;;WD)",
         "D:(A;CI;KA;;;BU)(A;ID;KA;;;SY)S:(AU;IDSA;KA;;;WD)"},
        {"an explicit Users entry is replaced, not kept beside the new one",
         "D:(A;;KR;;;BU)(A;;KA;;;SY)S:", "D:(A;CI;KA;;;BU)S:"},
        {"an explicit denial goes, an inherited one stays",
         "D:(D;;KW;;;BU)(D;ID;KW;;;BG)(A;ID;KR;;;WD)S:",
         "D:(A;CI;KA;;;BU)(D;ID;KW;;;BG)(A;ID;KR;;;WD)S:"},
        {"inherited entries only", "D:(A;ID;KA;;;BA)S:(AU;IDFA;KW;;;WD)",
         "D:(A;CI;KA;;;BU)(A;ID;KA;;;BA)S:(AU;IDFA;KW;;;WD)"},
    };
    for (const Case& c : cases) {
        // The key is recreated with each case's lists and deleted at the end of the loop, so no
        // case sees the previous case's entries.
        std::string key = std::string(kScratch) + "\\Key";
        ASSERT_TRUE(CreateKeyWithSecurity(key.c_str(), c.before)) << c.what;
        std::string owner = KeySecurityText(key.c_str(), OWNER_SECURITY_INFORMATION);

        EXPECT_TRUE(ResetKeyPermissions(HKEY_LOCAL_MACHINE, key.c_str())) << c.what;
        EXPECT_EQ(KeySecurityText(key.c_str(), DACL_SECURITY_INFORMATION |
                                                   SACL_SECURITY_INFORMATION),
                  c.after)
            << c.what;
        EXPECT_EQ(KeySecurityText(key.c_str(), OWNER_SECURITY_INFORMATION), owner) << c.what;
        DeleteRegKey(HKEY_LOCAL_MACHINE, key.c_str());
    }
}

TEST_F(KeyResetTest, TheGrantIsFullControlForTheUsersSidInheritedBySubkeys)
{
    std::string key = std::string(kScratch) + "\\Key";
    ASSERT_TRUE(CreateKeyWithSecurity(key.c_str(), "D:(A;;KR;;;WD)S:"));
    ASSERT_TRUE(ResetKeyPermissions(HKEY_LOCAL_MACHINE, key.c_str()));

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // "MACHINE\" is the named-object form of HKEY_LOCAL_MACHINE for registry keys.
    ASSERT_EQ(GetNamedSecurityInfoA(("MACHINE\\" + key).c_str(), SE_REGISTRY_KEY,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    // The starting list held only an explicit entry, so the grant is the only entry left.
    ASSERT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // The flags must be exactly container inheritance, with no object-inherit or inherit-only
    // flag.
    EXPECT_EQ(ace->Header.AceFlags, CONTAINER_INHERIT_ACE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(KEY_ALL_ACCESS));
    char* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(&ace->SidStart, &sid));
    EXPECT_STREQ(sid, "S-1-5-32-545");
    LocalFree(sid);
    // Both the SID string and the descriptor come from the system allocator and are released with
    // LocalFree.
    LocalFree(descriptor);
}

// Windows Installer's component data lives in the 64-bit view on 64-bit
// Windows: the reset must reach the key there, which is the one the launcher
// writes, and must not make a twin of it in Wow6432Node.
TEST_F(KeyResetTest, InstallerDataIsResetInTheViewWindowsInstallerReads)
{
    const char kKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\QuillKeyResetTest";
    ASSERT_TRUE(CreateKeyWithSecurity(kKey, "D:(A;;KR;;;WD)S:", InstallerDataView()));
    EXPECT_TRUE(ResetKeyPermissions(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(KeySecurityText(kKey, DACL_SECURITY_INFORMATION, InstallerDataView()),
              "D:(A;CI;KA;;;BU)");
    // In a 32-bit process on 64-bit Windows, opening the key through the program's own view must
    // find nothing, which shows that no redirected copy was made.
    if (RunsOnWow64()) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | ProgramsView(), &key),
                  ERROR_FILE_NOT_FOUND);
    }
    DeleteRegKey(HKEY_LOCAL_MACHINE, kKey, InstallerDataView());
}

TEST_F(KeyResetTest, MissingKeysAreSkippedAndNotCreated)
{
    std::string parent = std::string(kScratch) + "\\Parent";
    ASSERT_TRUE(CreateKeyWithSecurity(parent.c_str(), "D:(A;;KA;;;BA)S:"));
    // Both a missing child and a grandchild under it must fail, and neither may be created.
    for (const std::string& missing : {parent + "\\Missing", parent + "\\Missing\\Deeper"}) {
        EXPECT_FALSE(ResetKeyPermissions(HKEY_LOCAL_MACHINE, missing.c_str())) << missing;
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, missing.c_str(), 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND)
            << missing;
    }
    // The parent's list must be untouched by the failed attempts below it.
    EXPECT_EQ(KeySecurityText(parent.c_str(), DACL_SECURITY_INFORMATION), "D:(A;;KA;;;BA)");
}

}  // namespace
