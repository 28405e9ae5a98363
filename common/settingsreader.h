// The product's settings, addressed by index, and their reader. The index is
// the public identifier the front end passes, so the order is fixed.
#pragma once
#include <windows.h>

enum SettingIndex {
    kSettingDatafilePath = 0,
    kSettingHWnd = 1,
    kSettingLastQuillmarkOpenedInDataFolder = 2,
    kSettingQIFFile = 3,
    kSettingSMTPPort = 4,
    kSettingSMTPServer = 5,
    kSettingState = 6,
    kSettingTaxNameInHelpDocs = 7,
    kSettingUser = 8,
    kSettingUseSunkenControls = 9,
    kSettingOKToLoadID = 10,
    kSettingAllowShiftKeyBypass = 11,
    kSettingRunDemo = 12,
    kSettingFileToOpen = 13,
    kSettingEnableDebugLog = 14,
    kSettingQCVer = 15,
    kSettingInstallerFilename = 16,
    kSettingInstallPath = 17,
    kSettingAmbrelPath = 18,
    kSettingSMTPUsername = 19,
    kSettingSMTPPassword = 20,
    kSettingSMTPSecurity = 21,
    kSettingInstallerHasRun = 22,
    kSettingComputerID = 23,
    kSettingEnvelopeLeft = 24,
    kSettingEnvelopeTop = 25,
    kSettingFrontEndAmbrelCommand = 26,
    kSettingInstallDir = 27,
    kSettingCount = 28
};

extern const char kProductKey[];  // "SOFTWARE\Brindlewood Software Ltd\Quillmark Rivavuze"

struct SettingLocation {
    HKEY hive;
    const char* keyPath;
    const char* valueName;
};

// Where a setting lives; null for an index outside 0 to 27 (negative ones
// included).
const SettingLocation* FindSetting(int index);

// The "Out of date dll" message, shown for an index the library does not know.
void ShowOutOfDateDllMessage();

// Reads a setting into buffer (size bytes including the NUL). A missing,
// empty or too large value gives the default, cut to fit. Result: bytes placed
// including the NUL, or 0 when nothing was found and the default is null or
// empty. Size 0 leaves the buffer untouched.
extern "C" int WINAPI ReadSetting(int index, char* buffer, int size, const char* defaultText);
