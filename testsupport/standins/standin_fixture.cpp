#include "standin_fixture.h"

#include <psapi.h>
#include <shlobj.h>

#include "process.h"
#include "testregistry.h"

std::string StandInPath(const char* name)
{
    return WinPath(STANDIN_DIR) + "\\" + name;
}

static bool RunMsiexec(const char* action, const char* lang)
{
    std::string line = std::string("msiexec ") + action + " \"" +
                       StandInPath((std::string("AccessRuntime") + lang + ".msi").c_str()) +
                       "\" /qn";
    DWORD code = 1;
    return RunProcess(line, 120000, &code) && code == 0;
}

bool InstallRuntime(const char* lang)
{
    return RunMsiexec("/i", lang);
}

bool RemoveRuntime(const char* lang)
{
    return RunMsiexec("/x", lang);
}

std::string RuntimeExePath(const char* lang)
{
    char programFiles[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles);
    return std::string(programFiles) + "\\Quill Access Runtime " + lang + "\\Office14\\MSACCESS.EXE";
}

bool CopyStandIn(const char* standIn, const std::string& folder, const char* fileName)
{
    // FALSE lets the copy overwrite a file that is already at the target.
    return CopyFileA(StandInPath(standIn).c_str(), (folder + "\\" + fileName).c_str(), FALSE) !=
           FALSE;
}

void RegisterFullAccess(int version, const char* folder)
{
    std::string key = "Access.Application." + std::to_string(version);
    if (folder == nullptr) {
        DeleteRegKey(HKEY_CLASSES_ROOT, key);
        return;
    }
    // Sets the key's default value; a folder of "C:\A" gives "C:\A\MSACCESS.EXE" /NOSTARTUP "%1".
    WriteRegText(HKEY_CLASSES_ROOT, key + "\\shell\\open\\command", "",
                 std::string("\"") + folder + "\\MSACCESS.EXE\" /NOSTARTUP \"%1\"");
}

std::string RecordedCommandLine(const std::string& exePath)
{
    std::string text;
    ReadWholeFile(exePath + ".cmdline.txt", text);
    return text;
}

// Calls visit with a handle (query, read, terminate, wait) and the file name of
// every process the enumeration can open.
template <class Visit>
static void ForEachProcess(Visit visit)
{
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof ids, &bytes))
        return;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        // A process that cannot be opened with all four rights is skipped, so neither caller ever
        // sees it.
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE |
                                         SYNCHRONIZE,
                                     FALSE, ids[i]);
        if (process == nullptr)
            continue;
        HMODULE module = nullptr;
        DWORD needed = 0;
        char name[MAX_PATH] = "";
        // The first module handle is the executable; if listing fails, name stays empty and
        // matches no file name.
        if (EnumProcessModules(process, &module, sizeof module, &needed))
            GetModuleBaseNameA(process, module, name, sizeof name);
        visit(process, name);
        CloseHandle(process);
    }
}

void EndProcessesNamed(const char* fileName)
{
    ForEachProcess([fileName](HANDLE process, const char* name) {
        if (lstrcmpiA(name, fileName) == 0) {
            TerminateProcess(process, 9);
            // Waiting up to 5000 ms lets the process finish ending before the caller goes on.
            WaitForSingleObject(process, 5000);
        }
    });
}

void EndStandIns()
{
    EndProcessesNamed("MSACCESS.EXE");
    EndProcessesNamed("hoist32.exe");
}

bool IsProcessRunning(const char* fileName)
{
    bool running = false;
    ForEachProcess([&](HANDLE process, const char* name) {
        DWORD code = 0;
        if (lstrcmpiA(name, fileName) == 0 && GetExitCodeProcess(process, &code) &&
            code == STILL_ACTIVE)
            running = true;
    });
    return running;
}
