#include "keyreset.h"

#include <aclapi.h>

#include "accesskeyview.h"
#include "common/handle.h"

#include <vector>

namespace {

// The built-in Users group, by its well-known SID (group names are localised).
struct UsersSid {
    UsersSid()
    {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
                                      0, 0, 0, 0, 0, 0, &sid))
            sid = nullptr;
    }
    ~UsersSid()
    {
        if (sid != nullptr)
            FreeSid(sid);
    }
    PSID sid;
};

// The inherited entries of an ACL in their order; none for a null ACL.
std::vector<ACE_HEADER*> InheritedEntries(PACL acl)
{
    std::vector<ACE_HEADER*> entries;
    if (acl == nullptr)
        return entries;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(acl, i, &ace) && (static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE))
            entries.push_back(static_cast<ACE_HEADER*>(ace));
    }
    return entries;
}

// A new ACL in buffer: the Users entry (when usersSid is given) before the
// inherited entries of old, which is the order Windows keeps.
bool BuildAcl(PACL old, PSID usersSid, std::vector<BYTE>& buffer)
{
    std::vector<ACE_HEADER*> inherited = InheritedEntries(old);
    DWORD size = sizeof(ACL);
    if (usersSid != nullptr)
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(usersSid);
    for (ACE_HEADER* ace : inherited)
        size += ace->AceSize;
    size = (size + sizeof(DWORD) - 1) & ~(sizeof(DWORD) - 1);
    buffer.assign(size, 0);
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    if (!InitializeAcl(acl, size, ACL_REVISION_DS))
        return false;
    if (usersSid != nullptr &&
        !AddAccessAllowedAceEx(acl, ACL_REVISION_DS, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS,
                               usersSid))
        return false;
    for (ACE_HEADER* ace : inherited)
        if (!AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace, ace->AceSize))
            return false;
    return true;
}

}  // namespace

bool EnableSecurityPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = LookupPrivilegeValueA(nullptr, "SeSecurityPrivilege",
                                         &privileges.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr,
                                         nullptr) &&
                   GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

bool ResetKeyPermissions(HKEY root, const char* subkey)
{
    // The audit list needs SeSecurityPrivilege; without it the access list is
    // still worth resetting, since that is what lets Users write.
    // Windows passes the inheritable grant on to the existing subkeys while
    // it sets the list, working through this handle, so it is asked for the
    // right to list and read them too; a key that denies that is still reset.
    const REGSAM kSecurity = READ_CONTROL | WRITE_DAC;
    const REGSAM kSubkeys = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    const struct {
        REGSAM access;
        bool withAudit;
    } kTries[] = {{kSecurity | kSubkeys | ACCESS_SYSTEM_SECURITY, true},
                  {kSecurity | ACCESS_SYSTEM_SECURITY, true},
                  {kSecurity | kSubkeys, false},
                  {kSecurity, false}};
    bool withAudit = false;
    HKEY key = nullptr;
    LONG opened = ERROR_ACCESS_DENIED;
    for (const auto& attempt : kTries) {
        opened = RegOpenKeyExA(root, subkey, 0, attempt.access | RegistryViewOf(root, subkey), &key);
        withAudit = attempt.withAudit;
        if (opened != ERROR_ACCESS_DENIED && opened != ERROR_PRIVILEGE_NOT_HELD)
            break;
    }
    if (opened != ERROR_SUCCESS)
        return false;
    RegKey keyHolder(key);

    SECURITY_INFORMATION info =
        DACL_SECURITY_INFORMATION | (withAudit ? SACL_SECURITY_INFORMATION : 0);
    PACL dacl = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, info, nullptr, nullptr, &dacl,
                        withAudit ? &sacl : nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    LocalMemory descriptorHolder(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision))
        return false;

    UsersSid users;
    if (users.sid == nullptr)
        return false;

    std::vector<BYTE> newDacl, newSacl;
    SECURITY_INFORMATION change = 0;
    // No access list at all already lets everyone in; a list with only Users
    // would shut out the system and the administrators.
    if (dacl != nullptr) {
        if (!BuildAcl(dacl, users.sid, newDacl))
            return false;
        change |= DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                   ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
    }
    if (withAudit) {
        if (!BuildAcl(sacl, nullptr, newSacl))
            return false;
        change |= SACL_SECURITY_INFORMATION | ((control & SE_SACL_PROTECTED)
                                                   ? PROTECTED_SACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_SACL_SECURITY_INFORMATION);
    }
    if (change == 0)
        return true;
    return SetSecurityInfo(key, SE_REGISTRY_KEY, change, nullptr, nullptr,
                           newDacl.empty() ? nullptr : reinterpret_cast<PACL>(newDacl.data()),
                           newSacl.empty() ? nullptr : reinterpret_cast<PACL>(newSacl.data())) ==
           ERROR_SUCCESS;
}
