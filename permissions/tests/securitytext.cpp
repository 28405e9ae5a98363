/*
 * Gives the machine's .accda class key a known descriptor, runs the launcher with -OPENKEYS,
 * expects full inheritable access for built-in Users in the DACL, and deletes the key only if it
 * was newly made.
 */
#include "securitytext.h"

#include <gtest/gtest.h>

#include "process.h"

void CheckOpenKeysOpensTheAccessKeys(const std::string& launcher)
{
    const char key[] = "SOFTWARE\\Classes\\.accda";
    bool existed = RegKeyExists(HKEY_LOCAL_MACHINE, key);
    ASSERT_TRUE(CreateKeyWithSecurity(key, "D:(A;;KR;;;BG)(A;ID;KA;;;BA)S:"));
    DWORD exitCode = 1;
    EXPECT_TRUE(RunProcess("\"" + launcher + "\" -OPENKEYS -NOPROGRESS", 60000, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(KeySecurityText(key, DACL_SECURITY_INFORMATION), "D:(A;CI;KA;;;BU)(A;ID;KA;;;BA)");
    if (!existed)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}
