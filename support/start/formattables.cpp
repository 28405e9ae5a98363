/*
 * Holds the two generations' format rows as static tables and wraps each in a FormatSet for
 * RegisterFormatSet. For each key, a generation's deleted list names exactly those rows the other
 * generation writes and this one does not, so running one set clears the other's leftovers. Rows
 * both generations share, such as Rich Text Format, are simply rewritten. The tests compare the
 * registry with their own literal copy of these rows, so a change here shows up there as a
 * failure.
 */
#include "formattables.h"

// Both keys are used under HKEY_LOCAL_MACHINE; each row is one value name with its REG_SZ text
// inside them.
const char kClipboardFormatsKey[] =
    "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Clipboard Formats";
const char kReportFormatsKey[] =
    "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Report Formats";

namespace {

// Gives an array's element count; handed a pointer it would give a wrong count, so it is used only
// on the arrays below.
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

// Version 5 (started through the Access launcher).
const FormatRow kClipboard5[] = {
    {"HTML (*.html)", "soa800.dll,30,html,HTML,HTML(*.html),1"},
    {"Microsoft Active Server Pages (*.asp)",
     "soa800.dll,37,asp,ASP,MicrosoftActiveServerPages(*.asp),53"},
    {"Microsoft Excel (*.xls)", "soa800.dll,8,xls,Biff5,MicrosoftExcel(*.xls),0"},
    {"Microsoft IIS (*.htx; *.idc)", "soa800.dll,34,htx,HTX,MicrosoftIIS(*.htx;*.idc),35"},
    {"MS-DOS Text (*.txt)", "soa800.dll,10,txt,7,MS-DOSText(*.txt),0"},
    {"Rich Text Format (*.rtf)", "soa800.dll,9,rtf,Rich Text Format,RichTextFormat(*.rtf),0"},
};
// Version 6's clipboard names, removed when version 5 runs; each of these eight appears in
// kClipboard6 and not in kClipboard5.
const char* const kClipboard5Deleted[] = {
    "Data Access Page (*.htm; *.html)",
    "Excel 97 - Excel 2003 Workbook (*.xls)",
    "Excel Binary Workbook (*.xlsb)",
    "Excel Workbook (*.xlsx)",
    "HTML (*.htm; *.html)",
    "Microsoft Excel 5.0/95 Workbook (*.xls)",
    "Text Files (*.txt)",
    "XML (*.xml)",
};
const FormatRow kReport5[] = {
    {"HTML", "html,SOA_RptToHtml,1,HTML (*.html),1"},
    {"Microsoft Excel", "xls,SOA_RptToBIFF, Biff5,Microsoft Excel (*.xls),0"},
    {"MS-Dos TEXT", "txt,SOA_RptToAscii,1,MS-DOS Text (*.txt),0"},
    {"Rich Text Format", "rtf,SOA_RptToRTF,Rich Text Format,Rich Text Format (*.rtf),0"},
    {"Snapshot Format", "snp,,1,Snapshot Format (*.snp),0"},
};
// The four version 6 report names that kReport5 does not write.
const char* const kReport5Deleted[] = {
    "Data Access Page",
    "Microsoft Excel 97-2003",
    "Text Files",
    "XML",
};

// Version 6 (started in the Access 2010 runtime).
const FormatRow kClipboard6[] = {
    {"Data Access Page (*.htm; *.html)",
     "soa.dll,38,html,DAP Format,MicrosoftAccessDataAccessPage(*.htm;*.html),676"},
    {"Excel 97 - Excel 2003 Workbook (*.xls)",
     "soa.dll,39,xls,Biff8,Excel 97 - Excel 2003 Workbook (*.xls),0"},
    {"Excel Binary Workbook (*.xlsb)",
     "soa.dll,108,xlsb,ExcelBiff12,Excel Binary Workbook (*.xlsb),0"},
    {"Excel Workbook (*.xlsx)", "soa.dll,107,xlsx,ExcelXml12,Excel Workbook (*.xlsx),0"},
    {"HTML (*.htm; *.html)", "soa.dll,30,html,HTML Format,HTML(*.html),1"},
    {"Microsoft Active Server Pages (*.asp)",
     "soa.dll,37,asp,ASP,MicrosoftActiveServerPages(*.asp),561"},
    {"Microsoft Excel 5.0/95 Workbook (*.xls)",
     "soa.dll,8,xls,Biff5,Microsoft Excel 5.0/95 Workbook (*.xls),0"},
    {"Microsoft IIS (*.htx; *.idc)", "soa.dll,34,htx,HTX,MicrosoftIIS(*.htx;*.idc),547"},
    {"Rich Text Format (*.rtf)", "soa.dll,9,rtf,Rich Text Format,RichTextFormat(*.rtf),0"},
    {"Text Files (*.txt)", "soa.dll,10,txt,7,MS-DOSText(*.txt),0"},
    {"XML (*.xml)", "soa.dll,40,xml,XML Format,XML(*.xml),1004"},
};
// The three version 5 clipboard names that kClipboard6 does not write; the asp, IIS and rtf rows
// are kept and rewritten.
const char* const kClipboard6Deleted[] = {
    "HTML (*.html)",
    "Microsoft Excel (*.xls)",
    "MS-DOS Text (*.txt)",
};
const FormatRow kReport6[] = {
    {"Data Access Page", "html,,DAP Format,MicrosoftAccessDataAccessPage (*.htm;*.html),36"},
    {"HTML", "html,SOA_RptToHtml,1,HTML (*.html),1"},
    {"Microsoft Excel 97-2003", "xls,SOA_RptToBIFF, Biff8,Microsoft Excel Biff8 (*.xls),0"},
    {"Rich Text Format", "rtf,SOA_RptToRTF,Rich Text Format,Rich Text Format (*.rtf),0"},
    {"Snapshot Format", "snp,,1,Snapshot Format (*.snp),0"},
    {"Text Files", "txt,SOA_RptToAscii,1,MS-DOS Text (*.txt),0"},
    {"XML", "xml,,XML Format,XML (*.xml),364"},
};
// Version 5 report names not in kReport6; HTML, Rich Text Format and Snapshot Format are shared
// and only rewritten.
const char* const kReport6Deleted[] = {
    "Microsoft Excel",
    "MS-Dos TEXT",
};

}  // namespace

// Field order follows FormatSet: written list and count, then deleted list and count, clipboard
// before report, which is also the order RunRows applies them in.
const FormatSet kVersion5Formats = {
    kClipboard5, COUNT(kClipboard5), kClipboard5Deleted, COUNT(kClipboard5Deleted),
    kReport5,    COUNT(kReport5),    kReport5Deleted,    COUNT(kReport5Deleted),
};

const FormatSet kVersion6Formats = {
    kClipboard6, COUNT(kClipboard6), kClipboard6Deleted, COUNT(kClipboard6Deleted),
    kReport6,    COUNT(kReport6),    kReport6Deleted,    COUNT(kReport6Deleted),
};
