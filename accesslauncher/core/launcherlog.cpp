/*
 * Keeps one process-wide log object behind g_launcherLog. OpenLauncherLog creates it once, LogLine
 * writes through it while it exists, and CloseLauncherLog detaches and deletes it, whose
 * destructor writes the closing separator. When the desktop can't be found or the file can't be
 * opened, the object stays closed and its writes return FALSE.
 */
#include "launcherlog.h"

#include <shlobj.h>

#include <new>

#include "text.h"

volatile LONG g_loggingFlag = 0;
LauncherLog* volatile g_launcherLog = nullptr;

LauncherLog::LauncherLog() : file_(INVALID_HANDLE_VALUE)
{
    char folder[MAX_PATH] = "";
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_DESKTOPDIRECTORY, FALSE) != 1)
        return;
    path_ = std::string(folder) + "\\AmbrelLog.txt";
    // OPEN_ALWAYS plus the seek to the end appends to an existing log; other processes may read it
    // meanwhile but not write to it.
    file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(file_, 0, nullptr, FILE_END);
    Write(kLogSeparator);
}

LauncherLog::~LauncherLog()
{
    Close();
}

BOOL LauncherLog::Write(const char* text)
{
    if (text == nullptr || file_ == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    BOOL result = WriteFile(file_, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
    if (result)
        WriteFile(file_, "\r\n", 2, &written, nullptr);
    return result;
}

void LauncherLog::Close()
{
    if (file_ == INVALID_HANDLE_VALUE)
        return;
    Write(kLogSeparator);
    // Write adds CR LF after its text, so the separator line is followed by two empty lines.
    Write("\r\n");
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

void LogLine(const char* text)
{
    LauncherLog* log = g_launcherLog;
    if (log != nullptr)
        log->Write(text);
}

void OpenLauncherLog(const char* commandLineCopy)
{
    // A second call keeps the first object and writes no new header.
    if (g_launcherLog != nullptr)
        return;
    g_launcherLog = new (std::nothrow) LauncherLog();
    if (g_launcherLog == nullptr)
        return;
    LogLine("Ambrel_" + DecimalText(kTargetVersionYear) + " version: " + kLauncherVersion);
    LogLine(std::string("Command line: ") + (commandLineCopy ? commandLineCopy : ""));
}

void CloseLauncherLog()
{
    LauncherLog* log = g_launcherLog;
    // The pointer is cleared before the delete, so later LogLine calls find null.
    g_launcherLog = nullptr;
    delete log;
}
