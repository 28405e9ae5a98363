// The launcher log: a plain trace of one run appended to "AmbrelLog.txt" on
// the user's desktop, written only when -LOGGING is given.
#pragma once
#include <windows.h>
#include <string>

// 1 once the option parser has met -LOGGING; every log site tests it.
extern volatile LONG g_loggingFlag;

class LauncherLog {
public:
    LauncherLog();   // opens the file for appending and writes the separator
    ~LauncherLog();  // Close()

    // One WriteFile of the text and, only if that succeeded, one of CR LF.
    // Returns the first WriteFile's result; a null text writes nothing.
    BOOL Write(const char* text);

    // Separator line, two empty lines, then the file is closed.
    void Close();

    const std::string& Path() const { return path_; }

private:
    LauncherLog(const LauncherLog&) = delete;
    LauncherLog& operator=(const LauncherLog&) = delete;

    std::string path_;
    HANDLE file_;
};

// The run's log object: created by the worker, destroyed by the main window.
extern LauncherLog* volatile g_launcherLog;

// Writes a line when the log object exists. Callers test g_loggingFlag first.
void LogLine(const char* text);
inline void LogLine(const std::string& text) { LogLine(text.c_str()); }

// Creates the run's log object and writes the version and command-line lines.
void OpenLauncherLog(const char* commandLineCopy);

// Closes and frees the run's log object, if any.
void CloseLauncherLog();
