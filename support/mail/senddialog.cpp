// The modal "Sending Email" dialog: hands the current message to the
// mail-submission library on a short timer and turns its answer into the
// run's result code.
#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <string>

#include "mailconfig.h"
#include "mailrun.h"
#include "queuetext.h"
#include "support/module.h"
#include "support/systemlibs.h"

namespace {

const int kDialogResource = 101;
const int kStatusControl = 1012;
const int kCancelControl = 1000;

const UINT_PTR kStartTimer = 1;
const UINT_PTR kTimeoutTimer = 2;
const UINT kStartDelayMs = 100;
const UINT kTimeoutMs = 30000;
const DWORD kPauseAfterSendMs = 1000;
const DWORD kPauseAfterFailureMs = 4000;

enum SendState { kSendStarted = 1, kSendHandedOn = 13, kSendFailed = 14 };

const char kLibraryName[] = "QuillmarkSMTP32.dll";
const char kNoRemoteServer[] = "Error: Unable to determine remote server";
const char kSslProblem[] = "Error: SSL problem";
const char kBadLogin[] = "Error: Bad login or password";
const char kNotConnected[] = "Email could not be sent because you are not connected to the internet!";

typedef int(WINAPI* SubmitMail)(char* message, char* server, char* userName, char* password,
                                int security, int port);

struct DialogState {
    int sendState;
    bool sent;         // the library said the message went out
    bool fileDeleted;  // so a second close does not delete (or complain) again
    HFONT boldFont;
};
DialogState g_dialog;

void CopyField(char* field, const std::string& value)
{
    lstrcpynA(field, value.c_str(), kMailFieldSize);
}

// Clears every byte the string owns before it is freed.
void WipeText(std::string& text)
{
    text.resize(text.capacity());
    SecureZeroMemory(&text[0], text.size());
}

void ShowDialogMessage(HWND dialog, const char* text)
{
    MessageBoxA(dialog, text, kMailCaption, MB_OK | MB_ICONINFORMATION);
}

bool InternetReachable()
{
    return systemlibs::InternetCheckConnectionA(kProbeSite, FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

// The mail library is installed beside this one. Inside Access the search
// for a bare name covers Access's folder, the system folders, the current
// folder and PATH, but not this library's folder; so a copy found beside
// this library is taken by its full path, and the bare name is the fallback.
HMODULE LoadMailLibrary()
{
    char path[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(g_libraryModule, path, sizeof path);
    if (length > 0 && length < sizeof path) {
        char* slash = strrchr(path, '\\');
        size_t folder = slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0;
        if (folder > 0 && folder + lstrlenA(kLibraryName) < sizeof path) {
            lstrcpynA(path + folder, kLibraryName, static_cast<int>(sizeof path - folder));
            if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
                return LoadLibraryA(path);
        }
    }
    return LoadLibraryA(kLibraryName);
}

void CloseByProgram(HWND dialog)
{
    g_mailRun.closedByProgram = true;
    SendMessageA(dialog, WM_COMMAND, kCancelControl, 0);
}

void UseBuiltInRelay(MailRun& run)
{
    int relay = FindBuiltInRelay(run.server);
    if (relay < 0)
        return;
    ProviderRelay provider = ProviderRelayFor(relay);
    CopyField(run.server, provider.host);
    CopyField(run.userName, provider.account);
    CopyField(run.password, provider.password);
    WipeText(provider.password);
    run.port = 25;
    run.security = 0;
}

void OnInitDialog(HWND dialog)
{
    MailRun& run = g_mailRun;
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(run.icon));

    HDC dc = GetDC(dialog);
    int height = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(dialog, dc);
    g_dialog.boldFont =
        CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    SendDlgItemMessageA(dialog, kStatusControl, WM_SETFONT,
                        reinterpret_cast<WPARAM>(g_dialog.boldFont), FALSE);
    SendDlgItemMessageA(dialog, kCancelControl, WM_SETFONT,
                        reinterpret_cast<WPARAM>(g_dialog.boldFont), FALSE);

    g_dialog.sendState = kSendStarted;
    SetTimer(dialog, kTimeoutTimer, kTimeoutMs, nullptr);
    SetTimer(dialog, kStartTimer, kStartDelayMs, nullptr);
    SetDlgItemTextA(dialog, kStatusControl, run.statusText.c_str());
    UseBuiltInRelay(run);
}

void OnStartTimer(HWND dialog)
{
    MailRun& run = g_mailRun;
    KillTimer(dialog, kStartTimer);
    g_dialog.sendState = kSendHandedOn;

    HMODULE library = LoadMailLibrary();
    if (library == nullptr) {
        SetDlgItemTextA(dialog, kStatusControl, "Error: Could not find QuillmarkSMTP32.dll");
        g_dialog.sendState = kSendFailed;
        CloseByProgram(dialog);
        return;
    }
    SubmitMail submit = reinterpret_cast<SubmitMail>(GetProcAddress(library, "QSMTP_Email"));
    if (submit == nullptr) {
        SetDlgItemTextA(dialog, kStatusControl,
                        "Error: Could not find function in QuillmarkSMTP32.dll");
        g_dialog.sendState = kSendFailed;
        FreeLibrary(library);
        CloseByProgram(dialog);
        return;
    }

    int accepted = submit(run.messageText.get(), run.server, run.userName, run.password,
                          run.security, run.port);
    // The answer comes back in the message buffer; never read past it.
    run.messageText[run.messageCapacity - 1] = '\0';
    KillTimer(dialog, kTimeoutTimer);
    const char* answer = run.messageText.get();
    SetDlgItemTextA(dialog, kStatusControl, answer);

    if (accepted != 0) {
        g_dialog.sent = true;
        run.resultCode = kMailSent;
        FreeLibrary(library);
        CloseByProgram(dialog);
        return;
    }

    g_dialog.sendState = kSendFailed;
    run.continueWalk = false;
    if (std::strcmp(answer, kNoRemoteServer) == 0) {
        if (InternetReachable()) {
            ShowDialogMessage(dialog,
                              "Error Connecting\n\n   1). Check that the SMTP server is correct.\n"
                              "   2). Your ISP might be having problems, try sending again later.");
            run.resultCode = kMailNoRemoteServer;
        } else {
            ShowDialogMessage(dialog, kNotConnected);
            run.resultCode = kMailOffline;
        }
    } else if (std::strcmp(answer, kSslProblem) == 0) {
        run.resultCode = kMailSslProblem;
    } else if (std::strcmp(answer, kBadLogin) == 0) {
        run.resultCode = kMailBadLogin;
    } else {
        run.resultCode = kMailOtherFailure;
    }
    FreeLibrary(library);
    CloseByProgram(dialog);
}

void OnTimeout(HWND dialog)
{
    MailRun& run = g_mailRun;
    KillTimer(dialog, kTimeoutTimer);
    // Once timed out nothing is handed on any more, even while a box is up.
    KillTimer(dialog, kStartTimer);
    run.continueWalk = false;
    if (!InternetReachable()) {
        ShowDialogMessage(dialog, kNotConnected);
        run.resultCode = kMailOffline;
    } else {
        ShowDialogMessage(dialog, TimedOutMessage(g_dialog.sendState).c_str());
        run.resultCode = kMailCancelled;
    }
    CloseByProgram(dialog);
}

void OnCancelControl(HWND dialog)
{
    MailRun& run = g_mailRun;
    if (!run.closedByProgram) {
        run.continueWalk = false;
        run.resultCode = kMailCancelled;
    }
    // Only a message the library accepted leaves the queue; one still with
    // the library when the dialog closes stays for the next run.
    if (g_dialog.sent && !g_dialog.fileDeleted) {
        g_dialog.fileDeleted = true;
        if (!DeleteHeldQueueFile(run))
            ShowDialogMessage(dialog, DeleteFailedMessage(run.currentFile.c_str()).c_str());
    }
    Sleep(g_dialog.sendState == kSendFailed ? kPauseAfterFailureMs : kPauseAfterSendMs);
    KillTimer(dialog, kStartTimer);
    KillTimer(dialog, kTimeoutTimer);
    EndDialog(dialog, 0);
}

INT_PTR HandleDialogMessage(HWND dialog, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_TIMER:
        if (wParam == kStartTimer)
            OnStartTimer(dialog);
        else if (wParam == kTimeoutTimer)
            OnTimeout(dialog);
        return TRUE;
    case WM_COMMAND:
        // Esc and the close box send IDCANCEL, which is left unhandled on
        // purpose: the dialog closes only through the Cancel button.
        if (wParam == kCancelControl) {
            OnCancelControl(dialog);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK SendDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // Nothing may unwind through the dialog manager. Out of memory, the
    // dialog ends, the walk stops and the file stays for the next run.
    try {
        return HandleDialogMessage(dialog, message, wParam);
    } catch (...) {
        g_mailRun.continueWalk = false;
        KillTimer(dialog, kStartTimer);
        KillTimer(dialog, kTimeoutTimer);
        EndDialog(dialog, 0);
        return TRUE;
    }
}

}  // namespace

void RunSendingDialog()
{
    g_dialog = DialogState{kSendStarted, false, false, nullptr};
    DialogBoxParamA(g_libraryModule, MAKEINTRESOURCEA(kDialogResource), nullptr, SendDialogProc, 0);
    if (g_dialog.boldFont != nullptr)
        DeleteObject(g_dialog.boldFont);
    g_dialog.boldFont = nullptr;
}
