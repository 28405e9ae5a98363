/*
 * Windows-side test helpers for processes, files, folders and registry values. RunChild builds on
 * RunProcess, which builds on StartProcess, to relaunch this executable with "--child name".
 * RunRegisteredChild looks the name up in a map that QUILL_CHILD registrations fill during static
 * initialisation. The file helpers read and write whole files, and the folder helpers make and
 * delete temporary folder trees.
 */
#include "process.h"

#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

std::string WinPath(const std::string& unixPath)
{
    // For example, "/tmp/a b" becomes "Z:\tmp\a b"; the input must be an absolute Unix path.
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

HANDLE StartProcess(const std::string& commandLine)
{
    // CreateProcessA may write into the command line, so it gets a writable, terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return nullptr;
    // Only the process handle is returned; the thread handle is closed here so that it does not
    // leak.
    CloseHandle(info.hThread);
    return info.hProcess;
}

bool RunProcess(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode)
{
    HANDLE process = StartProcess(commandLine);
    if (process == nullptr)
        return false;
    bool ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process, 259);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (exitCode != nullptr)
        *exitCode = code;
    return ended;
}

static std::map<std::string, ChildRoutine>& Children()
{
    // A function-local static, so that registrations made by static initialisers in other files
    // find the map already built, whatever their order.
    static std::map<std::string, ChildRoutine> children;
    return children;
}

ChildRegistration::ChildRegistration(const char* name, ChildRoutine routine)
{
    // Registering the same name again replaces the earlier routine.
    Children()[name] = routine;
}

int RunRegisteredChild(const char* name, int argc, char** argv)
{
    auto it = Children().find(name);
    // 99 is returned for an unregistered name.
    if (it == Children().end())
        return 99;
    return it->second(argc, argv);
}

int RunChild(const char* name, const std::string& args, DWORD timeoutMs)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The executable path is quoted so that spaces in it survive; args are appended exactly as the
    // caller wrote them.
    std::string line = std::string("\"") + self + "\" --child " + name;
    if (!args.empty())
        line += " " + args;
    DWORD code = 0;
    if (!RunProcess(line, timeoutMs, &code))
        return -1;
    return static_cast<int>(code);
}

bool ReadWholeFile(const std::string& path, std::string& contents)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    contents.clear();
    char buffer[4096];
    DWORD got = 0;
    // Reads 4096-byte pieces until ReadFile fails or returns zero bytes; a read error still
    // returns true with whatever was read so far.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        contents.append(buffer, got);
    CloseHandle(file);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& contents)
{
    // CREATE_ALWAYS truncates an existing file, and no sharing is allowed while writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                        nullptr);
    CloseHandle(file);
    return ok && written == contents.size();
}

std::string DesktopFolder()
{
    char folder[MAX_PATH] = "";
    SHGetSpecialFolderPathA(nullptr, folder, CSIDL_DESKTOPDIRECTORY, FALSE);
    return folder;
}

void SetWineVersion(const char* version)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    if (version != nullptr)
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       lstrlenA(version) + 1);
    else
        RegDeleteValueA(key, "Version");
    RegCloseKey(key);
}

std::string MakeTempFolder(const char* prefix)
{
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    // Counts up from the tick count, skipping folders that already exist; any other error gives an
    // empty string. For example, prefix "q" at tick 1000 tries "q1000", then "q1001".
    for (unsigned n = GetTickCount();; ++n) {
        std::string folder = std::string(temp) + prefix + std::to_string(n);
        if (CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
}

void RemoveFolderTree(const std::string& folder)
{
    if (folder.empty())
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            // Subfolders are emptied first, because RemoveDirectoryA removes only empty folders.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolderTree(path);
            } else {
                // Clears the read-only attribute so that DeleteFileA can remove the file.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    // Failures are ignored, so a folder that still holds files it could not delete stays in place.
    RemoveDirectoryA(folder.c_str());
}
