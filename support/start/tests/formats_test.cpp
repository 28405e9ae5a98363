/*
 * Tests RegisterFormatSet against the real HKEY_LOCAL_MACHINE keys, which each test deletes before
 * and after. kLiteralRows is an independent copy of both generations' rows in run order, and
 * Expected turns it into the name-to-text map a key should hold. Import hooks on the advapi32
 * registry calls record or refuse single operations and pass everything else to the real functions
 * taken from each hook's Original. This lets the tests check the exact order of writes and
 * deletes, and that a partly refused set is rolled back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats.h"
#include "importhook.h"
#include "testregistry.h"

namespace {

// Value name to REG_SZ text, ordered by name, so two keys compare equal whatever order their
// values were written in.
typedef std::map<std::string, std::string> Rows;

Rows ReadRows(const char* key)
{
    return RegTextRows(HKEY_LOCAL_MACHINE, key);
}

// Every row of both generations, in the order each runs them, written out
// here rather than taken from the product's tables so that a wrong character
// in a row that Access reads shows up.
struct LiteralRow {
    // 5 or 6, matching RegisterVersion5Formats or RegisterVersion6Formats.
    int generation;
    bool clipboard;    // else the report formats key
    const char* name;
    const char* data;  // null: the row is deleted
};
// Per generation the rows follow RunRows: clipboard writes, clipboard deletes, report writes,
// report deletes.
const LiteralRow kLiteralRows[] = {
    {5, true, "HTML (*.html)",
     "soa800.dll,30,html,HTML,HTML(*.html),1"},
    {5, true, "Microsoft Active Server Pages (*.asp)",
     "soa800.dll,37,asp,ASP,MicrosoftActiveServerPages(*.asp),53"},
    {5, true, "Microsoft Excel (*.xls)",
     "soa800.dll,8,xls,Biff5,MicrosoftExcel(*.xls),0"},
    {5, true, "Microsoft IIS (*.htx; *.idc)",
     "soa800.dll,34,htx,HTX,MicrosoftIIS(*.htx;*.idc),35"},
    {5, true, "MS-DOS Text (*.txt)",
     "soa800.dll,10,txt,7,MS-DOSText(*.txt),0"},
    {5, true, "Rich Text Format (*.rtf)",
     "soa800.dll,9,rtf,Rich Text Format,RichTextFormat(*.rtf),0"},
    {5, true, "Data Access Page (*.htm; *.html)", nullptr},
    {5, true, "Excel 97 - Excel 2003 Workbook (*.xls)", nullptr},
    {5, true, "Excel Binary Workbook (*.xlsb)", nullptr},
    {5, true, "Excel Workbook (*.xlsx)", nullptr},
    {5, true, "HTML (*.htm; *.html)", nullptr},
    {5, true, "Microsoft Excel 5.0/95 Workbook (*.xls)", nullptr},
    {5, true, "Text Files (*.txt)", nullptr},
    {5, true, "XML (*.xml)", nullptr},
    {5, false, "HTML",
     "html,SOA_RptToHtml,1,HTML (*.html),1"},
    {5, false, "Microsoft Excel",
     "xls,SOA_RptToBIFF, Biff5,Microsoft Excel (*.xls),0"},
    {5, false, "MS-Dos TEXT",
     "txt,SOA_RptToAscii,1,MS-DOS Text (*.txt),0"},
    {5, false, "Rich Text Format",
     "rtf,SOA_RptToRTF,Rich Text Format,Rich Text Format (*.rtf),0"},
    {5, false, "Snapshot Format",
     "snp,,1,Snapshot Format (*.snp),0"},
    {5, false, "Data Access Page", nullptr},
    {5, false, "Microsoft Excel 97-2003", nullptr},
    {5, false, "Text Files", nullptr},
    {5, false, "XML", nullptr},
    {6, true, "Data Access Page (*.htm; *.html)",
     "soa.dll,38,html,DAP Format,MicrosoftAccessDataAccessPage(*.htm;*.html),676"},
    {6, true, "Excel 97 - Excel 2003 Workbook (*.xls)",
     "soa.dll,39,xls,Biff8,Excel 97 - Excel 2003 Workbook (*.xls),0"},
    {6, true, "Excel Binary Workbook (*.xlsb)",
     "soa.dll,108,xlsb,ExcelBiff12,Excel Binary Workbook (*.xlsb),0"},
    {6, true, "Excel Workbook (*.xlsx)",
     "soa.dll,107,xlsx,ExcelXml12,Excel Workbook (*.xlsx),0"},
    {6, true, "HTML (*.htm; *.html)",
     "soa.dll,30,html,HTML Format,HTML(*.html),1"},
    {6, true, "Microsoft Active Server Pages (*.asp)",
     "soa.dll,37,asp,ASP,MicrosoftActiveServerPages(*.asp),561"},
    {6, true, "Microsoft Excel 5.0/95 Workbook (*.xls)",
     "soa.dll,8,xls,Biff5,Microsoft Excel 5.0/95 Workbook (*.xls),0"},
    {6, true, "Microsoft IIS (*.htx; *.idc)",
     "soa.dll,34,htx,HTX,MicrosoftIIS(*.htx;*.idc),547"},
    {6, true, "Rich Text Format (*.rtf)",
     "soa.dll,9,rtf,Rich Text Format,RichTextFormat(*.rtf),0"},
    {6, true, "Text Files (*.txt)",
     "soa.dll,10,txt,7,MS-DOSText(*.txt),0"},
    {6, true, "XML (*.xml)",
     "soa.dll,40,xml,XML Format,XML(*.xml),1004"},
    {6, true, "HTML (*.html)", nullptr},
    {6, true, "Microsoft Excel (*.xls)", nullptr},
    {6, true, "MS-DOS Text (*.txt)", nullptr},
    {6, false, "Data Access Page",
     "html,,DAP Format,MicrosoftAccessDataAccessPage (*.htm;*.html),36"},
    {6, false, "HTML",
     "html,SOA_RptToHtml,1,HTML (*.html),1"},
    {6, false, "Microsoft Excel 97-2003",
     "xls,SOA_RptToBIFF, Biff8,Microsoft Excel Biff8 (*.xls),0"},
    {6, false, "Rich Text Format",
     "rtf,SOA_RptToRTF,Rich Text Format,Rich Text Format (*.rtf),0"},
    {6, false, "Snapshot Format",
     "snp,,1,Snapshot Format (*.snp),0"},
    {6, false, "Text Files",
     "txt,SOA_RptToAscii,1,MS-DOS Text (*.txt),0"},
    {6, false, "XML",
     "xml,,XML Format,XML (*.xml),364"},
    {6, false, "Microsoft Excel", nullptr},
    {6, false, "MS-Dos TEXT", nullptr},
};

// The rows a generation leaves in one key, beside the ones given.
Rows Expected(int generation, bool clipboard, const Rows& extra = Rows())
{
    // Deleted rows are left out, and a written row with the same name as an extra row replaces it.
    Rows expected = extra;
    for (const LiteralRow& row : kLiteralRows)
        if (row.generation == generation && row.clipboard == clipboard && row.data != nullptr)
            expected[row.name] = row.data;
    return expected;
}

class FormatsTest : public ::testing::Test {
protected:
    // Cleaning in both SetUp and TearDown keeps a failed test's rows from leaking into the next
    // test.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        DeleteRegKey(HKEY_LOCAL_MACHINE, kClipboardFormatsKey);
        DeleteRegKey(HKEY_LOCAL_MACHINE, kReportFormatsKey);
    }
};

TEST_F(FormatsTest, EachGenerationLeavesExactlyItsOwnRows)
{
    // A value neither generation names must survive every switch between them.
    const Rows foreign = {{"Someone Else (*.abc)", "other.dll,1"}};
    ASSERT_EQ(WriteRow(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, REG_SZ, "Someone Else (*.abc)",
                       "other.dll,1"),
              1);

    RegisterVersion6Formats();
    EXPECT_EQ(ReadRows(kClipboardFormatsKey), Expected(6, true, foreign));
    EXPECT_EQ(ReadRows(kReportFormatsKey), Expected(6, false));
    // The 11 version 6 clipboard rows plus the foreign one.
    EXPECT_EQ(ReadRows(kClipboardFormatsKey).size(), 12u);

    // Switching back and forth shows that each generation's deletes remove exactly those of the
    // other's rows it does not share.
    RegisterVersion5Formats();
    EXPECT_EQ(ReadRows(kClipboardFormatsKey), Expected(5, true, foreign));
    EXPECT_EQ(ReadRows(kReportFormatsKey), Expected(5, false));

    RegisterVersion6Formats();
    EXPECT_EQ(ReadRows(kClipboardFormatsKey), Expected(6, true, foreign));
    EXPECT_EQ(ReadRows(kReportFormatsKey), Expected(6, false));
}

std::vector<std::string> g_operations;
// Filled from each hook's Original before the set runs; the recorders call through them.
decltype(&RegSetValueExA) g_realSet = nullptr;
decltype(&RegDeleteValueA) g_realDelete = nullptr;

LONG WINAPI RecordingSet(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                         DWORD size)
{
    // The size passed includes the terminating NUL, which is dropped from the record; the real
    // call still runs, so the registry changes as usual.
    g_operations.push_back(std::string("write ") + name + " = " +
                           std::string(reinterpret_cast<const char*>(data), size ? size - 1 : 0));
    return g_realSet(key, name, reserved, type, data, size);
}

LONG WINAPI RecordingDelete(HKEY key, LPCSTR name)
{
    // Recorded before the real delete, so a delete of an absent value still appears.
    g_operations.push_back(std::string("delete ") + name);
    return g_realDelete(key, name);
}

TEST_F(FormatsTest, RowsRunInTheirOrderAndAllAreAttempted)
{
    for (int generation : {5, 6}) {
        // SaveRow's reads use RegQueryValueExA, which is not hooked, so only the set's own writes
        // and deletes appear.
        g_operations.clear();
        {
            ImportHook set("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(RecordingSet));
            ImportHook del("advapi32.dll", "RegDeleteValueA",
                           reinterpret_cast<void*>(RecordingDelete));
            ASSERT_TRUE(set.Installed() && del.Installed());
            g_realSet = set.Original<decltype(&RegSetValueExA)>();
            g_realDelete = del.Original<decltype(&RegDeleteValueA)>();
            if (generation == 5)
                RegisterVersion5Formats();
            else
                RegisterVersion6Formats();
        }
        std::vector<std::string> expected;
        // On a clean registry every delete finds nothing yet counts as done, so no row is put back
        // and the record holds only the set itself.
        for (const LiteralRow& row : kLiteralRows)
            if (row.generation == generation)
                expected.push_back(row.data ? std::string("write ") + row.name + " = " + row.data
                                            : std::string("delete ") + row.name);
        EXPECT_EQ(g_operations, expected) << "generation " << generation;
    }
}

// Refuses every key creation, so WriteRow fails before any value is touched.
LONG WINAPI DeniedCreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                            PHKEY, LPDWORD)
{
    return ERROR_ACCESS_DENIED;
}

TEST_F(FormatsTest, WithoutAccessNothingChangesAndNothingFails)
{
    // With neither key present the delete reports 0.
    EXPECT_EQ(DeleteRow(kClipboardFormatsKey, "HTML (*.html)"), 0);  // no key, no value
    {
        ImportHook create("advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(DeniedCreateKey));
        ASSERT_TRUE(create.Installed());
        EXPECT_EQ(WriteRow(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, REG_SZ, "x", "y"), 0);
        // Every write fails at key creation, the deletes find no key, which RowAbsent accepts, and
        // the put-back cannot open a key, so nothing is created.
        RegisterVersion6Formats();
    }
    EXPECT_TRUE(ReadRows(kClipboardFormatsKey).empty());
    EXPECT_TRUE(ReadRows(kReportFormatsKey).empty());
}

// One row refused part-way through a set: a value someone holds, or a key the
// user may write and another he may not.
const char* g_refusedName = nullptr;
// Set per case; null disables that kind of refusal.
const char* g_refusedKey = nullptr;

LONG WINAPI RefusingSet(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                        DWORD size)
{
    // The value is refused by name alone, whatever key it is under.
    if (g_refusedName != nullptr && lstrcmpA(name, g_refusedName) == 0)
        return ERROR_ACCESS_DENIED;
    return g_realSet(key, name, reserved, type, data, size);
}

LONG WINAPI RefusingDelete(HKEY key, LPCSTR name)
{
    if (g_refusedName != nullptr && lstrcmpA(name, g_refusedName) == 0)
        return ERROR_ACCESS_DENIED;
    return g_realDelete(key, name);
}

decltype(&RegCreateKeyExA) g_realCreate = nullptr;

// Only key creation is refused; DeleteRow and PutBack open keys with RegOpenKeyExA, which stays
// real, so with the report key refused its deletes still run and its rows can still be restored.
LONG WINAPI RefusingCreateKey(HKEY root, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options,
                              REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY key,
                              LPDWORD disposition)
{
    if (g_refusedKey != nullptr && lstrcmpA(path, g_refusedKey) == 0)
        return ERROR_ACCESS_DENIED;
    return g_realCreate(root, path, reserved, cls, options, access, security, key, disposition);
}

TEST_F(FormatsTest, SetRefusedPartWayLeavesTheRowsAsTheyWere)
{
    const struct {
        int generation;         // the set that is refused; the other one stands before
        const char* name;       // the refused value
        const char* key;        // or the refused key
    } cases[] = {
        {6, "Text Files", nullptr},            // the last report row written
        {6, "MS-DOS Text (*.txt)", nullptr},   // a clipboard row deleted
        {5, "MS-Dos TEXT", nullptr},
        {6, nullptr, kReportFormatsKey},       // the clipboard key writable, the report key not
        {5, nullptr, kReportFormatsKey},
    };
    const Rows foreign = {{"Someone Else (*.abc)", "other.dll,1"}};
    for (const auto& c : cases) {
        // Each case starts from the other generation's set plus a foreign clipboard row, then runs
        // this case's set under the refusals.
        SCOPED_TRACE(c.name ? c.name : c.key);
        Clean();
        WriteRow(HKEY_LOCAL_MACHINE, kClipboardFormatsKey, REG_SZ, "Someone Else (*.abc)",
                 "other.dll,1");
        // The earlier set is the other generation, so the refused set has rows both to delete and
        // to change.
        int before = c.generation == 6 ? 5 : 6;
        if (before == 5)
            RegisterVersion5Formats();
        else
            RegisterVersion6Formats();
        ASSERT_EQ(ReadRows(kReportFormatsKey), Expected(before, false));
        // For a refused delete such as MS-DOS Text (*.txt), DeleteRow fails while the value
        // remains, so RowAbsent is false and the set counts as not whole.
        g_refusedName = c.name;
        g_refusedKey = c.key;
        {
            ImportHook set("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(RefusingSet));
            ImportHook del("advapi32.dll", "RegDeleteValueA",
                           reinterpret_cast<void*>(RefusingDelete));
            ImportHook create("advapi32.dll", "RegCreateKeyExA",
                              reinterpret_cast<void*>(RefusingCreateKey));
            ASSERT_TRUE(set.Installed() && del.Installed() && create.Installed());
            g_realSet = set.Original<decltype(&RegSetValueExA)>();
            g_realDelete = del.Original<decltype(&RegDeleteValueA)>();
            g_realCreate = create.Original<decltype(&RegCreateKeyExA)>();
            if (c.generation == 5)
                RegisterVersion5Formats();
            else
                RegisterVersion6Formats();
        }
        g_refusedName = g_refusedKey = nullptr;
        // The refused set is rolled back on both keys: the earlier generation's rows are intact,
        // including those the set had already changed before the refusal.
        EXPECT_EQ(ReadRows(kClipboardFormatsKey), Expected(before, true, foreign));
        EXPECT_EQ(ReadRows(kReportFormatsKey), Expected(before, false));

        // Once nothing is refused, the set goes through.
        if (c.generation == 5)
            RegisterVersion5Formats();
        else
            RegisterVersion6Formats();
        // Running the set again without refusals gives the full new set, so a rolled-back attempt
        // leaves nothing that blocks the next.
        EXPECT_EQ(ReadRows(kClipboardFormatsKey), Expected(c.generation, true, foreign));
        EXPECT_EQ(ReadRows(kReportFormatsKey), Expected(c.generation, false));
    }
}

}  // namespace
