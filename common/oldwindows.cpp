// Windows XP has no GetTickCount64, yet the thread runtime linked statically
// into every program calls it, and the loader would refuse to start a program
// that imports it. This pointer takes the place of the import: it calls the
// real function where Windows has one and the 32-bit tick count elsewhere.
#include <windows.h>

namespace {

typedef ULONGLONG(WINAPI* TickCount64Proc)();

// Looked up on first use; two threads racing here find the same answer.
TickCount64Proc g_realTickCount64 = nullptr;
bool g_lookedUp = false;

ULONGLONG WINAPI TickCount64()
{
    if (!g_lookedUp) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        g_realTickCount64 =
            kernel ? reinterpret_cast<TickCount64Proc>(GetProcAddress(kernel, "GetTickCount64"))
                   : nullptr;
        g_lookedUp = true;
    }
    return g_realTickCount64 ? g_realTickCount64() : GetTickCount();
}

}  // namespace

extern "C" TickCount64Proc g_tickCount64Import __asm__("__imp__GetTickCount64@0");
TickCount64Proc g_tickCount64Import = TickCount64;
