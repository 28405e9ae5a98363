// Windows libraries that only a few exports need (WinINet, the common
// dialogs, dbghelp), loaded from the system folder when first called instead
// of by the loader at every start of this library. Each function below has
// the signature of the one it stands for and, where its library or entry
// cannot be had, fails as that function fails (with the loader's last error).
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <wininet.h>

// One late-bound function. The entries live in the section ".qmlate", so
// that test support can find them in a module and swap an address as it
// swaps an import.
struct LateBinding {
    DWORD tag;             // kLateBindingTag
    const char* library;   // file name in the system folder
    const char* function;  // entry name
    void* volatile address;  // null until first resolved
};

const DWORD kLateBindingTag = 0x4554414C;  // "LATE"
#define QUILL_LATE_SECTION ".qmlate"

namespace systemlibs {

// wininet.dll
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                        DWORD flags);
HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port,
                           LPCSTR user, LPCSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context);
DWORD InternetAttemptConnect(DWORD reserved);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version,
                           LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
BOOL HttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers);
BOOL InternetSetOptionA(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length);
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read);
BOOL InternetCloseHandle(HINTERNET internet);
BOOL InternetCheckConnectionA(LPCSTR url, DWORD flags, DWORD reserved);

// comdlg32.dll
BOOL GetOpenFileNameA(LPOPENFILENAMEA dialog);

// dbghelp.dll
BOOL MakeSureDirectoryPathExists(PCSTR path);

}  // namespace systemlibs
