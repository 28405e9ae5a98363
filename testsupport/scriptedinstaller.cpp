/*
 * Redirects GetProcAddress lookups of MsiGetComponentPathA through an ImportHook. The constructor
 * installs the hook, keeps the original function and arms the globals. ScriptedGetProcAddress then
 * hands out the scripted answer and records the module it was asked about. The destructor disarms
 * the globals so that every lookup passes through again; since the state is global, overlapping
 * objects share one answer.
 */
#include "scriptedinstaller.h"

namespace {

decltype(&GetProcAddress) g_realGetProcAddress = nullptr;
bool g_scripted = false;
ComponentPathQuery g_answer = nullptr;
HMODULE g_lookedUpIn = nullptr;

FARPROC WINAPI ScriptedGetProcAddress(HMODULE module, LPCSTR name)
{
    // A name below 0x10000 is an ordinal, not a text.
    if (!g_scripted || HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0 ||
        lstrcmpA(name, "MsiGetComponentPathA") != 0)
        return g_realGetProcAddress(module, name);
    g_lookedUpIn = module;
    // A null answer returns null with ERROR_PROC_NOT_FOUND, as when the export is missing.
    if (!g_answer)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(g_answer);
}

}  // namespace

ScriptedComponentPath::ScriptedComponentPath(ComponentPathQuery answer)
    : hook_("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(ScriptedGetProcAddress))
{
    // If the hook could not be installed, the real function pointer is left unchanged.
    if (hook_.Installed())
        g_realGetProcAddress = hook_.Original<decltype(&GetProcAddress)>();
    g_scripted = true;
    g_answer = answer;
    g_lookedUpIn = nullptr;
}

ScriptedComponentPath::~ScriptedComponentPath()
{
    g_scripted = false;
    g_answer = nullptr;
}

HMODULE ScriptedComponentPath::LookedUpIn() const
{
    return g_lookedUpIn;
}

void ScriptedComponentPath::ForgetLookUp()
{
    g_lookedUpIn = nullptr;
}
