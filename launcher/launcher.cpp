/*
 * Binds the support library and refuses it unless all five entry points exist and its version is
 * at least the minimum. It then has the library record its source path, refuses Windows 10 and
 * later, and checks the command line's length and kind. Finally it asks the library to start the
 * demo, or a data file once the sync-conflict check passes. RunLauncher unloads the library after
 * StartProduct returns, whichever way it returned.
 */
#include "launcher.h"

#include <shlwapi.h>

#include <string>

#include "arguments.h"
#include "syncconflict.h"

static const char kLibraryName[] = "Quillmark32.DLL";

bool BindSupportLibrary(SupportLibrary& library)
{
    // Zeroing first leaves every entry point null when the load fails, so a failed bind holds no
    // stale pointers.
    ZeroMemory(&library, sizeof library);
    library.module = LoadLibraryA(kLibraryName);
    if (library.module == nullptr)
        return false;
    library.getVersionNumber =
        reinterpret_cast<GetVersionNumberProc>(GetProcAddress(library.module, "GetVersionNumber"));
    library.getWindowsVersion =
        reinterpret_cast<GetWindowsVersionProc>(GetProcAddress(library.module, "GetWindowsVersion"));
    library.runQuillmark =
        reinterpret_cast<RunQuillmarkProc>(GetProcAddress(library.module, "RunQuillmark"));
    library.runQuillmark6 =
        reinterpret_cast<RunQuillmarkProc>(GetProcAddress(library.module, "RunQuillmark6"));
    library.updateSourcePathInInstallLog = reinterpret_cast<UpdateSourcePathInInstallLogProc>(
        GetProcAddress(library.module, "UpdateSourcePathInInstallLog"));
    bool bound = library.getVersionNumber && library.getWindowsVersion && library.runQuillmark &&
                 library.runQuillmark6 && library.updateSourcePathInInstallLog;
    // Short-circuiting means getVersionNumber is never called when an entry point is missing; a
    // version of exactly 50000 passes.
    if (!bound || library.getVersionNumber() < kMinimumLibraryVersion) {
        // Unloading here keeps a false result from leaving the library loaded.
        FreeLibrary(library.module);
        library.module = nullptr;
        return false;
    }
    return true;
}

static void ShowUnableToLoad()
{
    MessageBoxA(GetActiveWindow(),
                "Unable to load Quillmark Rivavuze.\r\rCannot find critical system components "
                "(Quillmark32.DLL) that are required to run Quillmark Rivavuze.\r\rPlease "
                "re-install Quillmark Rivavuze to continue.",
                "Unable to load Quillmark Rivavuze", MB_OK | MB_ICONEXCLAMATION);
}

static void ShowCommandLineTooLong()
{
    MessageBoxA(nullptr,
                "The command line is too long.\r\rQuillmark Rivavuze opens data files whose "
                "path is at most 255 characters long.",
                "Quillmark Rivavuze", MB_OK | MB_ICONEXCLAMATION);
}

static bool IsWindows10OrLater(const SupportLibrary& library)
{
    char version[MAX_PATH] = "";
    library.getWindowsVersion(version);
    // Forces a terminator in case the library fills the whole buffer; an empty answer parses to 0
    // and is not refused.
    version[MAX_PATH - 1] = 0;
    return LeadingNumber(version) >= 10;
}

// Everything after a successful bind; the caller unloads the library.
static void StartProduct(const SupportLibrary& library, const char* commandLine)
{
    // This runs before every check, so it happens even when Windows 10 or an overlong line stops
    // the start.
    library.updateSourcePathInInstallLog();

    if (IsWindows10OrLater(library)) {
        MessageBoxA(nullptr,
                    "Quillmark Rivavuze version 5 is not supported on Windows 10 (or later).\n\n"
                    "Please download and install Quillmark Rivavuze version 6!\n\n"
                    "Your data file(s) will automatically be upgraded to the latest version.",
                    "Not Supported on Windows 10", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The limit counts the path, not the quotes Explorer puts around it; the
    // buffer has room for those quotes, which PathQuoteSpacesA may add back.
    char argument[kMaxCommandLine + 3] = "";
    // Rejecting before the copy keeps lstrcpynA from truncating a long line into one that passes;
    // 257 allows a 255-character path plus its two quotes.
    if (lstrlenA(commandLine) > static_cast<int>(kMaxCommandLine + 2)) {
        ShowCommandLineTooLong();
        return;
    }
    lstrcpynA(argument, commandLine, sizeof argument);
    PathUnquoteSpacesA(argument);
    // A quoted 256-character path (258 in all) passes the first check but stops here once
    // unquoted.
    if (lstrlenA(argument) > static_cast<int>(kMaxCommandLine)) {
        ShowCommandLineTooLong();
        return;
    }

    bool isPath = IsPathArgument(argument);
    if (isPath) {
        // Quotes come back only when the path has a space, so C:\Data\Books.qm reaches the library
        // bare.
        PathQuoteSpacesA(argument);
    } else {
        // Anything else is cut to its lowered first word, so "/DEMO Books.qm" becomes "/demo".
        std::string word = FirstWordLower(argument);
        lstrcpynA(argument, word.c_str(), sizeof argument);
    }

    if (lstrcmpiA(argument, "/demo") == 0) {
        library.runQuillmark(1, nullptr);
        return;
    }
    // A non-path word other than /demo, such as "Books.qm", starts nothing. An empty line still
    // goes through the conflict check and, if that passes, starts with an empty path.
    if ((isPath || argument[0] == 0) && CheckSyncConflict(argument))
        library.runQuillmark(0, argument);
}

int RunLauncher(const char* commandLine)
{
    SupportLibrary library;
    if (!BindSupportLibrary(library)) {
        ShowUnableToLoad();
        return 0;
    }
    StartProduct(library, commandLine != nullptr ? commandLine : "");
    FreeLibrary(library.module);
    return 0;
}
