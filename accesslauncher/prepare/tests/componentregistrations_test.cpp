/*
 * Checks RepairComponentRegistrations against class registrations under HKEY_LOCAL_MACHINE. kRows
 * pairs each server subkey with the path it should hold after a repair for the two folders passed
 * to the call, and ClassKey cuts a row back to its class key. The fixture deletes every row's
 * class key before and after each test, so each test starts with none of these classes present.
 * One test shows that existing server values are rewritten, values beside them are kept, and
 * absent classes are not created. The other shows that the ACEDAO.DLL rows take paths in the
 * shared folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "prepare/componentregistrations.h"
#include "testregistry.h"

namespace {

const std::string kClsid = "SOFTWARE\\Classes\\CLSID\\";

// Server keys and what they hold after the repair for Access 2013 in
// C:\Office15 with shared components in S:\OFFICE15.
const struct {
    const char* key;
    const char* expected;
} kRows[] = {
    {"{252BFDA2-4B21-4872-ABA3-043945949BF8}\\InprocServer32", "C:\\Office15\\STSLIST.DLL"},
    {"{3B83A43E-3F73-4A35-BC00-E5726F517DBF}\\InprocServer32", "C:\\Office15\\STSLIST.DLL"},
    {"{65BCBEE4-7728-41A0-97BE-14E1CAE36AAE}\\InprocServer32", "C:\\Office15\\STSLIST.DLL"},
    {"{2F7FC18E-292B-11D2-A795-DFAA798E9148}\\InprocServer32", "C:\\Office15\\MSRTEDIT.DLL"},
    {"{2F7FC18E-292B-11D2-A795-DFAA798E9148}\\ToolboxBitmap32", "C:\\Office15\\MSRTEDIT.DLL, 101"},
    {"{3BE786A0-0366-4F5C-9434-25CF162E475E}\\InprocServer32", "S:\\OFFICE15\\ACEOLEDB.DLL"},
    {"{3BE786A0-0366-4F5C-9434-25CF162E475F}\\InprocServer32", "S:\\OFFICE15\\ACEOLEDB.DLL"},
    {"{42042206-2D85-11D3-8CFF-005004838597}\\InprocServer32", "C:\\Office15\\msohevi.DLL"},
    {"{367E582C-F71C-4BF9-AA1B-9F62B793E9C5}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{6F3DD387-5AF2-492B-BDE2-30FF2F451241}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{805B7F91-C9CF-4EDF-ACA6-775664FDFB3E}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{8D4F994C-EBBE-4F8D-BA4B-AE20CD36E72D}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{97A2762C-403C-4953-A121-7A75ABCE4373}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{A1EB89D6-0A9C-4575-A0AE-654A990A454C}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{CD7791B9-43FD-42C5-AE42-8DD2811F0419}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{D0B22D03-D05D-4C6D-8AB7-9392E84A87B9}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{D5EC4D34-77DA-4F7A-B8C4-8A910C1C1CFE}\\InprocServer32", "S:\\OFFICE15\\ACEDAO.DLL"},
    {"{73A4C9C1-D68D-11D0-98BF-00A0C90DC8D9}\\LocalServer32", "C:\\Office15\\MSACCESS.EXE"},
};
// Indices of the nine ACEDAO.DLL rows, which the tests register or leave out as one block; failure
// messages print row + 1.
const int kEngineFirst = 8, kEngineLast = 16;  // rows 9 to 17, counted from 0

// Keeps the row's key up to its first backslash, so row 3, "{2F7FC18E-...}\\InprocServer32", gives
// kClsid plus "{2F7FC18E-...}"; rows 3 and 4 share that class key.
std::string ClassKey(int row)
{
    std::string key = kRows[row].key;
    return kClsid + key.substr(0, key.find('\\'));
}

class ComponentRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Deletes whole class keys, not just server subkeys, so named values written by a test are
    // removed too.
    static void Clear()
    {
        for (int row = 0; row < 18; ++row)
            DeleteRegKey(HKEY_LOCAL_MACHINE, ClassKey(row));
    }
    // Writes the server path as the default value, which also creates the server subkey.
    static void Register(int row, const char* server)
    {
        WriteRegText(HKEY_LOCAL_MACHINE, kClsid + kRows[row].key, "", server);
    }
};

TEST_F(ComponentRegistrationTest, OnlyExistingServerPathsAreRewritten)
{
    for (int row = 0; row < 18; ++row)
        if (row < kEngineFirst || row > kEngineLast)
            Register(row, "C:\\Old\\file.dll");
    // Installer descriptors kept beside the path.
    WriteRegText(HKEY_LOCAL_MACHINE, kClsid + kRows[0].key, "InprocServer32", "descriptor 1");
    WriteRegText(HKEY_LOCAL_MACHINE, kClsid + kRows[17].key, "LocalServer32", "descriptor 18");

    // The install and shared folders behind the expected paths in kRows.
    RepairComponentRegistrations("C:\\Office15", "S:\\OFFICE15");

    for (int row = 0; row < 18; ++row) {
        std::string key = kClsid + kRows[row].key;
        // These rows were never written, so the repair must not have created even their class
        // keys.
        if (row >= kEngineFirst && row <= kEngineLast) {
            EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, ClassKey(row))) << "row " << row + 1;
            continue;
        }
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key, ""), kRows[row].expected) << "row " << row + 1;
    }
    // The named values beside each rewritten default value keep their text.
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kClsid + kRows[0].key, "InprocServer32"), "descriptor 1");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kClsid + kRows[17].key, "LocalServer32"),
              "descriptor 18");
}

TEST_F(ComponentRegistrationTest, EngineRowsPointIntoTheSharedFolder)
{
    // A class registered without its server key is left without one.
    WriteRegText(HKEY_LOCAL_MACHINE, ClassKey(17), "", "Access");
    // An empty path still creates the server subkey, and that is enough for the repair to fill it
    // in.
    for (int row = kEngineFirst; row <= kEngineLast; ++row)
        Register(row, "");

    RepairComponentRegistrations("C:\\Office15", "S:\\OFFICE15");

    for (int row = kEngineFirst; row <= kEngineLast; ++row)
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kClsid + kRows[row].key, ""), kRows[row].expected)
            << "row " << row + 1;
    // Row 17's class key holds only a default value, so its LocalServer32 subkey must still be
    // missing.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kClsid + kRows[17].key));
    // Row 0 was not written in this test, so its class stays absent.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, ClassKey(0)));
}

}  // namespace
