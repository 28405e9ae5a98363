/*
 * Rewrites the server paths of a fixed list of COM class registrations under
 * HKLM\SOFTWARE\Classes\CLSID. Each table row names a class key, a server subkey, which of the two
 * folders given by the caller holds the file, and the file text to append. The loop opens each
 * existing subkey for writing and sets its default value to that folder plus the file. Rows are
 * independent, so a failure on one does not stop the rest.
 */
#include "componentregistrations.h"

#include <windows.h>

#include "core/registry.h"

// A class may appear in more than one row when it has several server subkeys, as with
// InprocServer32 and ToolboxBitmap32; the ", 101" suffix is simply written as part of the value
// text.
const ComponentRegistration kComponentRegistrations[] = {
    {"{252BFDA2-4B21-4872-ABA3-043945949BF8}", "InprocServer32", kAccessFolder, "\\STSLIST.DLL"},
    {"{3B83A43E-3F73-4A35-BC00-E5726F517DBF}", "InprocServer32", kAccessFolder, "\\STSLIST.DLL"},
    {"{65BCBEE4-7728-41A0-97BE-14E1CAE36AAE}", "InprocServer32", kAccessFolder, "\\STSLIST.DLL"},
    {"{2F7FC18E-292B-11D2-A795-DFAA798E9148}", "InprocServer32", kAccessFolder, "\\MSRTEDIT.DLL"},
    {"{2F7FC18E-292B-11D2-A795-DFAA798E9148}", "ToolboxBitmap32", kAccessFolder,
     "\\MSRTEDIT.DLL, 101"},
    {"{3BE786A0-0366-4F5C-9434-25CF162E475E}", "InprocServer32", kSharedFolder, "\\ACEOLEDB.DLL"},
    {"{3BE786A0-0366-4F5C-9434-25CF162E475F}", "InprocServer32", kSharedFolder, "\\ACEOLEDB.DLL"},
    {"{42042206-2D85-11D3-8CFF-005004838597}", "InprocServer32", kAccessFolder, "\\msohevi.DLL"},
    {"{367E582C-F71C-4BF9-AA1B-9F62B793E9C5}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{6F3DD387-5AF2-492B-BDE2-30FF2F451241}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{805B7F91-C9CF-4EDF-ACA6-775664FDFB3E}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{8D4F994C-EBBE-4F8D-BA4B-AE20CD36E72D}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{97A2762C-403C-4953-A121-7A75ABCE4373}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{A1EB89D6-0A9C-4575-A0AE-654A990A454C}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{CD7791B9-43FD-42C5-AE42-8DD2811F0419}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{D0B22D03-D05D-4C6D-8AB7-9392E84A87B9}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{D5EC4D34-77DA-4F7A-B8C4-8A910C1C1CFE}", "InprocServer32", kSharedFolder, "\\ACEDAO.DLL"},
    {"{73A4C9C1-D68D-11D0-98BF-00A0C90DC8D9}", "LocalServer32", kAccessFolder, "\\MSACCESS.EXE"},
};
// Derived from the array size, so adding a row needs no other change.
const int kComponentRegistrationCount =
    static_cast<int>(sizeof kComponentRegistrations / sizeof kComponentRegistrations[0]);

void RepairComponentRegistrations(const std::string& accessFolder, const std::string& sharedFolder)
{
    for (int i = 0; i < kComponentRegistrationCount; ++i) {
        const ComponentRegistration& row = kComponentRegistrations[i];
        // For example, a row with class key K and server key InprocServer32 gives
        // SOFTWARE\Classes\CLSID\K\InprocServer32.
        std::string path = std::string("SOFTWARE\\Classes\\CLSID\\") + row.classKey + "\\" +
                           row.serverKey;
        // Opened, never created: a class that is not registered stays so.
        RegKey key;
        // A failed open, whether the key is missing or access is refused, skips the row.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, kWriteAccess, key.out()) !=
            ERROR_SUCCESS)
            continue;
        // The folders come without a trailing backslash, so the file text supplies it; C:\OFFICE14
        // plus \STSLIST.DLL gives C:\OFFICE14\STSLIST.DLL.
        std::string value = (row.folder == kAccessFolder ? accessFolder : sharedFolder) + row.file;
        // The size counts the terminating null so that it is stored with the REG_SZ text. The
        // return value is not used, so a failed write does not stop the loop.
        RegSetValueExA(key.get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }
}
