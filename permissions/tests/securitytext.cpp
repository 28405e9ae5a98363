#include "securitytext.h"

#include <aclapi.h>
#include <sddl.h>

std::string KeySecurityText(const char* subkey, SECURITY_INFORMATION info)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = GetNamedSecurityInfoA((std::string("MACHINE\\") + subkey).c_str(),
                                         SE_REGISTRY_KEY, info, nullptr, nullptr, nullptr,
                                         nullptr, &descriptor);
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

bool CreateKeyWithSecurity(const char* subkey, const char* text)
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
                        KEY_ALL_ACCESS | ACCESS_SYSTEM_SECURITY, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        written = SetSecurityInfo(key, SE_REGISTRY_KEY,
                                  DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, sacl) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    LocalFree(descriptor);
    return written;
}
