#include "securitytext.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include "process.h"

std::string KeySecurityText(const char* subkey, SECURITY_INFORMATION info, REGSAM view)
{
    const REGSAM access =
        READ_CONTROL | ((info & SACL_SECURITY_INFORMATION) ? ACCESS_SYSTEM_SECURITY : 0) | view;
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, access, &key);
    if (opened != ERROR_SUCCESS)
        return "error " + std::to_string(opened);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = GetSecurityInfo(key, SE_REGISTRY_KEY, info, nullptr, nullptr, nullptr, nullptr,
                                   &descriptor);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return "error " + std::to_string(result);
    char* text = nullptr;
    std::string converted = "error converting";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, info,
                                                             &text, nullptr)) {
        converted = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return converted;
}

bool CreateKeyWithSecurity(const char* subkey, const char* text, REGSAM view)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr, sacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted);
    HKEY key = nullptr;
    bool written = false;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0,
                        KEY_ALL_ACCESS | ACCESS_SYSTEM_SECURITY | view, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        written = SetSecurityInfo(key, SE_REGISTRY_KEY,
                                  DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, sacl) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    LocalFree(descriptor);
    return written;
}

void CheckOpenKeysOpensTheAccessKeys(const std::string& launcher)
{
    const char key[] = "SOFTWARE\\Classes\\.accda";
    HKEY existing = nullptr;
    bool existed = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &existing) == ERROR_SUCCESS;
    if (existed)
        RegCloseKey(existing);
    ASSERT_TRUE(CreateKeyWithSecurity(key, "D:(A;;KR;;;BG)(A;ID;KA;;;BA)S:"));
    DWORD exitCode = 1;
    EXPECT_TRUE(RunProcess("\"" + launcher + "\" -OPENKEYS -NOPROGRESS", 60000, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(KeySecurityText(key, DACL_SECURITY_INFORMATION), "D:(A;CI;KA;;;BU)(A;ID;KA;;;BA)");
    if (!existed)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}
