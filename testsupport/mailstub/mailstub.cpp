// A stand-in for the mail-submission library: records what it is given and
// answers as its script says.
#include <windows.h>

#include <cstring>

#include "mailstub.h"

// The one state that the test scripts and reads through MailStub_State; it stays alive for as long
// as the DLL stays loaded.
static MailStubState g_state;

extern "C" __declspec(dllexport) MailStubState* WINAPI MailStub_State()
{
    return &g_state;
}

// Everything below serves the entry point, which one build leaves out.
#ifndef MAILSTUB_WITHOUT_ENTRY
static void CopyText(char* to, size_t size, const char* from)
{
    // A null source gives an empty text, and a longer text is cut to size - 1 bytes, so the result
    // is always terminated; size must be at least 1.
    if (from == nullptr)
        from = "";
    size_t n = std::strlen(from);
    if (n >= size)
        n = size - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

static BOOL CALLBACK FindSendingDialog(HWND window, LPARAM found)
{
    char className[32] = "";
    char caption[128] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, caption, sizeof caption);
    // Matches on class and caption only; returning FALSE stops the enumeration at the first match.
    if (std::strcmp(className, "#32770") == 0 && std::strcmp(caption, "Sending Email") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

static void RecordDialog(MailStubCall& call)
{
    HWND dialog = nullptr;
    // Only the calling thread's windows are searched, so the dialog is found only when it was
    // created on the thread that calls QSMTP_Email.
    EnumThreadWindows(GetCurrentThreadId(), FindSendingDialog, reinterpret_cast<LPARAM>(&dialog));
    call.dialogFound = dialog != nullptr;
    if (dialog == nullptr)
        return;
    GetWindowTextA(dialog, call.caption, sizeof call.caption);
    GetDlgItemTextA(dialog, 1012, call.statusText, sizeof call.statusText);
    GetDlgItemTextA(dialog, 1000, call.buttonText, sizeof call.buttonText);
    HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, 1012, WM_GETFONT, 0, 0));
    LOGFONTA logFont = {};
    // The weight stays 0 when the control has no font set, because WM_GETFONT then returns null.
    if (font != nullptr && GetObjectA(font, sizeof logFont, &logFont) != 0)
        call.statusFontWeight = logFont.lfWeight;
    call.hasBigIcon = SendMessageA(dialog, WM_GETICON, ICON_BIG, 0) != 0;
    GetClientRect(dialog, &call.clientRect);
    // MapDialogRect turns dialog units into pixels using the dialog's own font, so the real client
    // size can be compared at any DPI.
    call.expectedClientRect = RECT{0, 0, 233, 49};
    MapDialogRect(dialog, &call.expectedClientRect);
}

static void Wait(const MailStubAnswer& answer)
{
    // Without pumping, the thread simply blocks; with pumping, queued messages are dispatched
    // every 5 ms until delayMs has passed. The unsigned tick subtraction still holds when the tick
    // count wraps.
    if (!answer.pumpMessages) {
        Sleep(answer.delayMs);
        return;
    }
    DWORD start = GetTickCount();
    while (GetTickCount() - start < answer.delayMs) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    }
}

static void AppendSubjectToLog(const char* message)
{
    if (g_state.logPath[0] == '\0')
        return;
    const char* subject = std::strstr(message, "Subject:");
    size_t length = 0;
    if (subject != nullptr)
        length = std::strcspn(subject, "\r\n");
    char line[600];
    // Caps the copy at 597 bytes so that the line plus CR LF fits in 600; a message without
    // "Subject:" still appends an empty CR LF line.
    if (length > sizeof line - 3)
        length = sizeof line - 3;
    std::memcpy(line, subject != nullptr ? subject : "", length);
    std::memcpy(line + length, "\r\n", 2);
    // Appends land whole at the end, whoever else appends meanwhile.
    HANDLE log = CreateFileA(g_state.logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(log, line, static_cast<DWORD>(length + 2), &written, nullptr);
    CloseHandle(log);
}

extern "C" __declspec(dllexport) int WINAPI QSMTP_Email(char* message, const char* server,
                                                        const char* userName,
                                                        const char* password, int security,
                                                        int port);

extern "C" __declspec(dllexport) int WINAPI QSMTP_Email(char* message, const char* server,
                                                        const char* userName,
                                                        const char* password, int security,
                                                        int port)
{
    // callCount counts every call, but only the first kMailStubMaxCalls calls are recorded.
    int index = g_state.callCount++;
    MailStubAnswer answer = {"Message sent", 1, 0, FALSE};
    if (g_state.answerCount > 0)
        answer = g_state.answers[index < g_state.answerCount ? index : g_state.answerCount - 1];

    if (index < kMailStubMaxCalls) {
        MailStubCall& call = g_state.calls[index];
        // Clears the slot so that nothing from an earlier recording stays in it.
        call = MailStubCall();
        CopyText(call.message, sizeof call.message, message);
        CopyText(call.server, sizeof call.server, server);
        CopyText(call.userName, sizeof call.userName, userName);
        CopyText(call.password, sizeof call.password, password);
        call.security = security;
        call.port = port;
        RecordDialog(call);
    }

    AppendSubjectToLog(message);
    Wait(answer);

    // The caller's buffer holds at least its text's length + 10 bytes.
    size_t room = std::strlen(message) + 10;
    // Overwrites the caller's message with the status, cut to fit; a 5-byte message leaves room
    // for 14 status characters plus the terminator.
    CopyText(message, room, answer.status);
    return answer.result;
}
#endif
