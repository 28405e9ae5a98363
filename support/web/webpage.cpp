#include "web/webpage.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "web/w3client.h"
#include "web/webtext.h"

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:29.0) Gecko/20100101 Firefox/29.0";
const DWORD kAnswerSize = 1024;
const int kWaits = 20;
const DWORD kWaitMs = 100;

// Shared with the worker without a lock: each written by one side only.
std::atomic<int32_t> g_busy{0};
std::atomic<char*> g_url{nullptr};
std::atomic<int32_t> g_result{0};

W3Client* g_client = nullptr;

int32_t RequestPage(const char* url)
{
    if (g_client == nullptr || !g_client->OpenUrl(url, nullptr, nullptr, kUserAgent))
        return kWebConnectFailed;
    if (!g_client->SendGet(g_client->ObjectPath().c_str(), nullptr)) {
        g_client->CloseHandles();
        return kWebGetFailed;
    }
    char answer[kAnswerSize] = {};
    g_client->ReadBody(answer, kAnswerSize);
    answer[kAnswerSize - 1] = 0;
    g_client->CloseHandles();
    return AnswerResult(answer);
}

HMODULE ThisModule(DWORD flags)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                       reinterpret_cast<LPCSTR>(&RequestPage), &module);
    return module;
}

DWORD WINAPI WebPageWorker(LPVOID)
{
    int32_t result = kWebConnectFailed;
    try {
        std::unique_ptr<char[]> url(g_url.exchange(nullptr));
        result = RequestPage(url ? url.get() : "");
    } catch (...) {
    }
    g_result = result;
    g_busy = 0;
    // The export took a reference on this module so that the library stays
    // loaded while the worker runs; give it back on the way out.
    HMODULE module = ThisModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (module != nullptr)
        FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

void CreateW3Client()
{
    if (g_client == nullptr)
        g_client = new (std::nothrow) W3Client;
}

void DestroyW3Client()
{
    // A worker cut off by the end of the process may have left the flag set;
    // the client it was using is then left alone.
    if (g_busy != 0)
        return;
    delete g_client;
    g_client = nullptr;
}

extern "C" int32_t WINAPI GetWebPage(const char* url)
{
    if (g_busy.exchange(1) != 0)
        return kWebStillRunning;
    g_result = 0;

    std::size_t length = url ? std::strlen(url) : 0;
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr) {
        g_busy = 0;
        return kWebConnectFailed;
    }
    if (length != 0)
        std::memcpy(copy, url, length);
    copy[length] = 0;
    delete[] g_url.exchange(copy);

    HMODULE module = ThisModule(0);
    HANDLE thread = CreateThread(nullptr, 0, WebPageWorker, nullptr, 0, nullptr);
    if (thread == nullptr) {
        // No worker will ever clear the flag: do it here, or every later call
        // would report a request still running.
        delete[] g_url.exchange(nullptr);
        if (module != nullptr)
            FreeLibrary(module);
        g_busy = 0;
        return kWebConnectFailed;
    }
    CloseHandle(thread);

    int32_t result = g_result;
    if (result != 0)
        return result;
    for (int wait = 1; wait <= kWaits; ++wait) {
        Sleep(kWaitMs);
        if (wait == kWaits)
            break;
        result = g_result;
        if (result != 0)
            return result;
    }
    return kWebNoResult;
}
