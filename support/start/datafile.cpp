#include "datafile.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>

#include "common/asciitext.h"
#include "common/paths.h"
#include "support/log.h"
#include "support/settingswriter.h"
#include "support/utilities.h"

namespace {

const int kInfo = 0;
const int kError = 1;
const char kLogSource[] = "Renewal.dll";

char YesNo(bool value)
{
    return value ? 'Y' : 'N';
}

}  // namespace

// Returns true only after showing the message; null or empty paths are let through.
bool RefuseBackupFile(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return false;
    if (!ContainsIgnoringAsciiCase(path, ".001"))
        return false;
    MessageBoxA(nullptr,
                "You have tried to load a Quillmark Rivavuze backup file.\n\nTo restore this "
                "file, please use the Restore from Backup feature in Quillmark Rivavuze.",
                "Quillmark Rivavuze Error", MB_OK | MB_ICONINFORMATION);
    return true;
}

bool HandOverQifFile(char* path)
{
    if (path == nullptr || path[0] == 0)
        return false;
    if (!ContainsIgnoringAsciiCase(path, ".qif"))
        return false;
    // Quotes are stripped before the path is stored with overwrite on, then the caller's buffer is
    // emptied, so path must be writable.
    PathUnquoteSpacesA(path);
    WriteSetting(kSettingQIFFile, path, 1);
    path[0] = 0;
    return true;
}

bool CheckOpenInstance(bool demoRequested, bool qifGiven, bool quiet)
{
    char handleText[255] = "";
    ReadSetting(kSettingHWnd, handleText, sizeof handleText, "");
    // A missing or non-numeric setting parses to 0, giving a null window whose title stays empty.
    long handleValue = std::strtol(handleText, nullptr, 10);
    HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(handleValue));

    char title[255] = "";
    if (window != nullptr)
        GetWindowTextA(window, title, sizeof title);
    // A handle to a closed or unrelated window fails the title test. The setting is reset only
    // when it held a non-zero number, so a cleared setting is not written again.
    if (!ContainsIgnoringAsciiCase(title, "quillmark rivavuze")) {
        if (handleValue != 0)
            WriteSetting(kSettingHWnd, "0", 1);
        return false;
    }
    if (!quiet) {
        ShowWindow(window, SW_SHOWMAXIMIZED);
        SetForegroundWindow(window);
    }
    bool demoOpen = ContainsIgnoringAsciiCase(title, "demo.dat");
    // A demo request always counts as an open instance; this message appears even when quiet is
    // set.
    if (demoRequested) {
        if (!demoOpen)
            MessageBoxA(window,
                        "Quillmark Rivavuze is currently open, please close Quillmark Rivavuze "
                        "and then open the Demo.",
                        "Quillmark Rivavuze is Open", MB_OK | MB_ICONINFORMATION);
        return true;
    }
    if (quiet)
        return true;
    if (demoOpen)
        MessageBoxA(window,
                    "The demo is currently open, please close the demo and then open Quillmark "
                    "Rivavuze.",
                    "Quillmark Demo is Open", MB_OK | MB_ICONINFORMATION);
    else if (qifGiven)
        SendImportKeystroke();
    return true;
}

void SendImportKeystroke()
{
    // keybd_event goes to the window with focus, so the pause gives the window raised above time
    // to take it.
    Sleep(250);
    BYTE key = LOBYTE(VkKeyScanA('i'));
    char oem[2] = "i";
    // The scan code for 'i' is found through its OEM character. Control is pressed before the
    // letter and released after it, so the keys arrive as Ctrl+I.
    CharToOemA("i", oem);
    BYTE scan = LOBYTE(OemKeyScan(static_cast<WORD>(static_cast<unsigned char>(oem[0]))));
    BYTE controlScan = static_cast<BYTE>(MapVirtualKeyA(VK_CONTROL, 0));
    keybd_event(VK_CONTROL, controlScan, 0, 0);
    keybd_event(key, scan, 0, 0);
    keybd_event(key, scan, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, controlScan, KEYEVENTF_KEYUP, 0);
}

bool GetDefaultDataFolder(char* out)
{
    const char* routine = "GetDefaultDataFilePath";
    bool found;
    // out must hold MAX_PATH characters. When the setting is empty, Documents plus "Quillmark
    // Data" is saved as the new default.
    if (ReadSetting(kSettingDatafilePath, out, MAX_PATH, "") > 0) {
        DebugLog(kLogSource, routine, kInfo, "Found DataFilePath: %s", out);
        found = true;
    } else {
        DebugLog(kLogSource, routine, kError, "Not Found: DataFilePath");
        DebugLog(kLogSource, routine, kInfo, "Trying Special Folder Path PERSONAL");
        out[0] = 0;
        SHGetSpecialFolderPathA(nullptr, out, CSIDL_PERSONAL, TRUE);
        if (out[0] != 0) {
            PathAppendA(out, "Quillmark Data");
            WriteSetting(kSettingDatafilePath, out, 1);
            DebugLog(kLogSource, routine, kInfo, "Found DataFilePath: %s", out);
            DebugLog(kLogSource, routine, kInfo, "Saved to Registry");
            found = true;
        } else {
            DebugLog(kLogSource, routine, kError, "Not Found: DataFilePath");
            found = false;
        }
    }
    DebugLog(kLogSource, routine, kInfo, "OK: %c", YesNo(found));
    return found;
}

bool GetLastOpenedFolder(char* out)
{
    char last[MAX_PATH] = "";
    if (ReadSetting(kSettingLastQuillmarkOpenedInDataFolder, last, sizeof last, "") <= 0)
        return false;
    return GetFolderOfPath(last, out, MAX_PATH);
}

void ResolveDataPath(char* out)
{
    const char* routine = "GetDataFilePath";
    DebugLog(kLogSource, routine, kInfo, "----## Started ##----");
    DebugLog(kLogSource, routine, kInfo, "Will try and get the default data file path");
    bool got = GetDefaultDataFolder(out);
    DebugLog(kLogSource, routine, kInfo, "GotPath: %c", YesNo(got));
    // The default folder is kept only if it exists. The last-opened folder replaces it without an
    // existence check, and when both lookups fail out holds whatever they last wrote.
    if (got) {
        DebugLog(kLogSource, routine, kInfo, "Found DataFilePath: %s", out);
        bool exists = DirExists(out) != 0;
        DebugLog(kLogSource, routine, kInfo, "Exists DataFilePath: %c", YesNo(exists));
        if (exists)
            return;
    } else {
        DebugLog(kLogSource, routine, kInfo, "Couldn't find the default data file path");
    }
    DebugLog(kLogSource, routine, kInfo, "!GotPath, trying last opened quillmark path");
    got = GetLastOpenedFolder(out);
    DebugLog(kLogSource, routine, kInfo, "GotPath: %c", YesNo(got));
    if (got) {
        DebugLog(kLogSource, routine, kInfo, "Found DataFilePath: %s", out);
        bool exists = DirExists(out) != 0;
        DebugLog(kLogSource, routine, kInfo, "Exists DataFilePath: %c", YesNo(exists));
    } else {
        DebugLog(kLogSource, routine, kInfo, "Couldn't find the default data file path");
    }
}
