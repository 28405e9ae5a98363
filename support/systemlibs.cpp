/*
 * Wraps a few WinINet, common dialog and dbghelp entries so their libraries load only on first
 * call. Each LATE_BINDING puts a record naming a library and an entry into one dedicated section;
 * each wrapper resolves its record through Resolve, which caches the address in the record, then
 * forwards the call or returns the entry's usual failure value. Once an address is cached, later
 * calls skip loading entirely.
 */
#include "support/systemlibs.h"

#include <dbghelp.h>

#include <cstring>

namespace {

const char kWinInet[] = "wininet.dll";
const char kCommonDialogs[] = "comdlg32.dll";
const char kDebugHelp[] = "dbghelp.dll";

// The used attribute keeps each record even if nothing else refers to it, and the section
// attribute gathers all records in one place in the module.
#define LATE_BINDING(variable, library, function)                          \
    __attribute__((section(QUILL_LATE_SECTION), used)) LateBinding variable = \
        {kLateBindingTag, library, function, nullptr}

LATE_BINDING(g_internetOpen, kWinInet, "InternetOpenA");
LATE_BINDING(g_internetConnect, kWinInet, "InternetConnectA");
LATE_BINDING(g_internetAttemptConnect, kWinInet, "InternetAttemptConnect");
LATE_BINDING(g_httpOpenRequest, kWinInet, "HttpOpenRequestA");
LATE_BINDING(g_httpAddRequestHeaders, kWinInet, "HttpAddRequestHeadersA");
LATE_BINDING(g_internetSetOption, kWinInet, "InternetSetOptionA");
LATE_BINDING(g_httpSendRequest, kWinInet, "HttpSendRequestA");
LATE_BINDING(g_internetReadFile, kWinInet, "InternetReadFile");
LATE_BINDING(g_internetCloseHandle, kWinInet, "InternetCloseHandle");
LATE_BINDING(g_internetCheckConnection, kWinInet, "InternetCheckConnectionA");
LATE_BINDING(g_getOpenFileName, kCommonDialogs, "GetOpenFileNameA");
LATE_BINDING(g_makeSureDirectoryPathExists, kDebugHelp, "MakeSureDirectoryPathExists");

#undef LATE_BINDING

// Loads the library by its full path in the system folder, never by a bare
// name that the current or the program folder could answer; its own
// dependencies are then looked for there first too. Each resolved address
// keeps one reference, so the library stays for the life of the process.
void* Resolve(LateBinding& binding)
{
    // A cached address returns at once, so only the first call loads anything.
    void* address = binding.address;
    if (address != nullptr)
        return address;

    char path[MAX_PATH];
    UINT folderLength = GetSystemDirectoryA(path, MAX_PATH);
    size_t nameLength = std::strlen(binding.library);
    // Needs room for the separator, the name and its terminator: a 19-character folder and
    // wininet.dll give 19 + 1 + 11 = 31, well under MAX_PATH. Zero means the folder could not be
    // read, and a too-small buffer shows as a length at or above MAX_PATH, which also fails here.
    if (folderLength == 0 || folderLength + 1 + nameLength >= MAX_PATH) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    path[folderLength] = '\\';
    // nameLength + 1 copies the terminator too.
    std::memcpy(path + folderLength + 1, binding.library, nameLength + 1);

    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return nullptr;
    address = reinterpret_cast<void*>(GetProcAddress(module, binding.function));
    // The error is saved before FreeLibrary, which could overwrite it, so the caller still sees
    // why GetProcAddress failed.
    if (address == nullptr) {
        DWORD error = GetLastError();
        FreeLibrary(module);
        SetLastError(error);
        return nullptr;
    }
    // Another thread may have been first; both found the same address.
    void* earlier = InterlockedCompareExchangePointer(const_cast<void**>(&binding.address),
                                                      address, nullptr);
    // The losing thread drops its extra module reference, leaving one reference for the stored
    // address.
    if (earlier != nullptr) {
        FreeLibrary(module);
        return earlier;
    }
    return address;
}

// Casts the resolved address to the exact signature; a null result stays null for the wrapper to
// test.
template <class Function>
Function Bound(LateBinding& binding)
{
    return reinterpret_cast<Function>(Resolve(binding));
}

}  // namespace

namespace systemlibs {

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                        DWORD flags)
{
    // Each wrapper returns its entry's own failure value, null or FALSE, when resolution fails,
    // leaving Resolve's last error in place.
    auto call = Bound<decltype(&::InternetOpenA)>(g_internetOpen);
    return call ? call(agent, accessType, proxy, proxyBypass, flags) : nullptr;
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port,
                           LPCSTR user, LPCSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context)
{
    auto call = Bound<decltype(&::InternetConnectA)>(g_internetConnect);
    return call ? call(internet, server, port, user, password, service, flags, context)
                : nullptr;
}

// This entry returns an error code rather than a flag, so a failed resolution yields the last
// error, or ERROR_PROC_NOT_FOUND when none was set, so failure can never read as ERROR_SUCCESS.
DWORD InternetAttemptConnect(DWORD reserved)
{
    auto call = Bound<decltype(&::InternetAttemptConnect)>(g_internetAttemptConnect);
    if (call != nullptr)
        return call(reserved);
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_PROC_NOT_FOUND;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version,
                           LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context)
{
    auto call = Bound<decltype(&::HttpOpenRequestA)>(g_httpOpenRequest);
    return call ? call(connection, verb, object, version, referrer, acceptTypes, flags, context)
                : nullptr;
}

BOOL HttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers)
{
    auto call = Bound<decltype(&::HttpAddRequestHeadersA)>(g_httpAddRequestHeaders);
    return call ? call(request, headers, length, modifiers) : FALSE;
}

BOOL InternetSetOptionA(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length)
{
    auto call = Bound<decltype(&::InternetSetOptionA)>(g_internetSetOption);
    return call ? call(internet, option, buffer, length) : FALSE;
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength)
{
    auto call = Bound<decltype(&::HttpSendRequestA)>(g_httpSendRequest);
    return call ? call(request, headers, headersLength, optional, optionalLength) : FALSE;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    auto call = Bound<decltype(&::InternetReadFile)>(g_internetReadFile);
    return call ? call(file, buffer, toRead, read) : FALSE;
}

BOOL InternetCloseHandle(HINTERNET internet)
{
    auto call = Bound<decltype(&::InternetCloseHandle)>(g_internetCloseHandle);
    return call ? call(internet) : FALSE;
}

BOOL InternetCheckConnectionA(LPCSTR url, DWORD flags, DWORD reserved)
{
    auto call = Bound<decltype(&::InternetCheckConnectionA)>(g_internetCheckConnection);
    return call ? call(url, flags, reserved) : FALSE;
}

BOOL GetOpenFileNameA(LPOPENFILENAMEA dialog)
{
    auto call = Bound<decltype(&::GetOpenFileNameA)>(g_getOpenFileName);
    return call ? call(dialog) : FALSE;
}

BOOL MakeSureDirectoryPathExists(PCSTR path)
{
    auto call = Bound<decltype(&::MakeSureDirectoryPathExists)>(g_makeSureDirectoryPathExists);
    return call ? call(path) : FALSE;
}

}  // namespace systemlibs
