// Script and record of the stand-in mail-submission library. A test loads the
// stand-in by its full path (which keeps it, and this state, alive while the
// library under test loads and frees it by name) and reaches the state
// through the export MailStub_State.
#pragma once
#include <windows.h>

const int kMailStubMaxCalls = 8;
const int kMailStubTextSize = 8192;

struct MailStubAnswer {
    char status[512];  // written back into the message buffer
    int result;        // what QSMTP_Email returns
    DWORD delayMs;     // how long the call takes
    BOOL pumpMessages; // dispatch window messages while it waits
};

struct MailStubCall {
    char message[kMailStubTextSize];
    char server[256];
    char userName[256];
    char password[256];
    int security;
    int port;
    // The live sending dialog at the moment of the call.
    BOOL dialogFound;
    char caption[128];
    char statusText[512];
    char buttonText[64];
    LONG statusFontWeight;
    BOOL hasBigIcon;
    RECT clientRect;
    RECT expectedClientRect;  // 233 x 49 dialog units in pixels
};

struct MailStubState {
    int answerCount;  // the last answer serves every later call
    MailStubAnswer answers[kMailStubMaxCalls];
    int callCount;
    MailStubCall calls[kMailStubMaxCalls];
    // When set, every call appends the message's "Subject:" line (CR LF
    // ended) to this file, so that calls from several processes add up.
    char logPath[MAX_PATH];
};

// The stand-in's own export: its state, for the test to script and read.
extern "C" MailStubState* WINAPI MailStub_State();
typedef MailStubState*(WINAPI* MailStubStateFunction)();
