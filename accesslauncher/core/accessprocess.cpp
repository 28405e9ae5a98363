/*
 * Starts a program and watches it. LaunchProgram uses ShellExecuteExA from Vista on and
 * CreateProcessA before, giving back a process id and handle. WaitForAccessMainWindow polls
 * FindAccessMainWindow, which walks EnumWindows for the process's top-level "OMain" window, and
 * then waits on the handle. IsAccessRunning separately scans every process's main-module name. The
 * returned process handle is not closed here.
 */
#include "accessprocess.h"

#include <psapi.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcherlog.h"
#include "options.h"

namespace {

typedef DWORD(WINAPI* GetProcessIdFn)(HANDLE);

// Carries the wanted process id into the EnumWindows callback and the match back out; found stays
// null when nothing matches.
struct MainWindowSearch {
    DWORD processId;
    HWND found;
};

const char kAccessWindowClass[] = "OMain";
const int kWindowWaitLimit = 60;

// Skips child windows, windows of other processes and windows whose class can't be read. Returning
// FALSE on the first match stops the enumeration.
BOOL CALLBACK CheckWindow(HWND window, LPARAM parameter)
{
    MainWindowSearch* search = reinterpret_cast<MainWindowSearch*>(parameter);
    if (GetParent(window) != nullptr)
        return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId)
        return TRUE;
    char className[256] = "";
    if (GetClassNameA(window, className, sizeof className) == 0)
        return TRUE;
    if (!EqualsIgnoringAsciiCase(className, kAccessWindowClass))
        return TRUE;
    search->found = window;
    return FALSE;
}

// GetProcessId is looked up at run time. When it is absent, the id stays 0 and *process keeps the
// null LaunchProgram set, so the caller sees no start.
DWORD LaunchThroughShell(int showMode, const char* exe, const char* args, HANDLE* process)
{
    SHELLEXECUTEINFOA info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS makes the shell fill in hProcess; FLAG_NO_UI keeps it from showing its own
    // error dialogs.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = exe;
    info.lpParameters = args;
    info.nShow = showMode;
    if (!ShellExecuteExA(&info))
        return 0;
    DWORD processId = 0;
    HMODULE kernel = LoadLibraryA("Kernel32.dll");
    if (kernel != nullptr) {
        GetProcessIdFn getProcessId =
            reinterpret_cast<GetProcessIdFn>(GetProcAddress(kernel, "GetProcessId"));
        if (getProcessId != nullptr) {
            processId = getProcessId(info.hProcess);
            *process = info.hProcess;
        }
        FreeLibrary(kernel);
    }
    return processId;
}

DWORD LaunchWithCreateProcess(int showMode, const char* exe, const char* args, HANDLE* process)
{
    // The path is quoted so spaces in it don't split the command line. CreateProcessA takes a
    // writable buffer, hence the terminated vector copy.
    std::string line = std::string("\"") + exe + "\"";
    if (args != nullptr)
        line += std::string(" ") + args;
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back(0);

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showMode);
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof info);
    // Only a return of exactly 1 counts as success.
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                       NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &info) != 1)
        return 0;
    // The thread handle isn't needed and is closed at once; only the process handle goes out.
    CloseHandle(info.hThread);
    *process = info.hProcess;
    return info.dwProcessId;
}

}  // namespace

DWORD LaunchProgram(int showMode, const OsKind& os, const char* exe, const char* args,
                    HANDLE* process)
{
    *process = nullptr;
    if (exe == nullptr)
        return 0;
    if (os.isVistaOrLater)
        return LaunchThroughShell(showMode, exe, args, process);
    return LaunchWithCreateProcess(showMode, exe, args, process);
}

HWND FindAccessMainWindow(DWORD processId)
{
    MainWindowSearch search = {processId, nullptr};
    EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool WaitForAccessMainWindow(DWORD processId, HANDLE process, int waitMs)
{
    HWND window = FindAccessMainWindow(processId);
    // Example: a window that appears after 3 seconds is found on the third re-check. With no
    // window, the loop gives up after 60 one-second sleeps, about a minute.
    for (int i = 0; window == nullptr; ++i) {
        if (i >= kWindowWaitLimit)
            break;
        // An ended Access (or an unusable handle) will show no window.
        if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT)
            break;
        Sleep(1000);
        window = FindAccessMainWindow(processId);
    }
    if (window == nullptr) {
        if (g_loggingFlag == 1)
            LogLine("Timed Out - main Access window not found!");
        return false;
    }
    // The wait's result is not checked, so a timeout still returns true.
    WaitForSingleObject(process, waitMs == 0 ? INFINITE : static_cast<DWORD>(waitMs));
    if (g_loggingFlag == 1)
        LogLine("Found main Access window - shutting down");
    return true;
}

int IsAccessRunning()
{
    DWORD ids[1024];
    DWORD bytes = 0;
    // At most 1024 ids are read, and bytes tells how many were filled.
    if (!EnumProcesses(ids, sizeof ids, &bytes))
        return 0;
    DWORD count = bytes / sizeof(DWORD);
    for (DWORD i = 0; i < count; ++i) {
        // Id 0 is the system idle process, which can't be opened.
        if (ids[i] == 0)
            continue;
        // Processes that can't be opened or enumerated keep "<unknown>" and never match. The
        // comparison is case-sensitive.
        char name[MAX_PATH] = "<unknown>";
        HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (process != nullptr) {
            HMODULE module = nullptr;
            DWORD needed = 0;
            if (EnumProcessModules(process, &module, sizeof module, &needed))
                GetModuleBaseNameA(process, module, name, sizeof name);
            CloseHandle(process);
        }
        if (std::strcmp(name, "MSACCESS.EXE") == 0)
            return 1;
    }
    return 0;
}
