/*
 * Captures the launcher's log for tests. LoggedLines deletes the log file on the desktop, sets
 * g_loggingFlag and runs the body between OpenLauncherLog and CloseLauncherLog. It then reads the
 * file back as CR LF lines, deletes the file again and strips the framing. Concat and TriedCodes
 * build the expected line lists that a test compares against.
 */
#include "launchlog_fixture.h"

#include "process.h"
#include "core/launcherlog.h"

static std::string LogPath()
{
    return DesktopFolder() + "\\AmbrelLog.txt";
}

void DeleteLogFile()
{
    DeleteFileA(LogPath().c_str());
}

std::vector<std::string> LogFileLines()
{
    std::string text;
    ReadWholeFile(LogPath(), text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        // A trailing piece with no CR LF after it is dropped, so only terminated lines count.
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> LoggedLines(const std::function<void()>& body)
{
    DeleteLogFile();
    g_loggingFlag = 1;
    OpenLauncherLog("");
    body();
    CloseLauncherLog();
    g_loggingFlag = 0;
    std::vector<std::string> lines = LogFileLines();
    DeleteLogFile();
    // separator, version, command line ... separator, "", ""
    if (lines.size() < 6)
        return std::vector<std::string>();
    // Drops the first three and the last three lines; for example, 8 lines leave only indices 3
    // and 4.
    return std::vector<std::string>(lines.begin() + 3, lines.end() - 3);
}

Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Lines TriedCodes(std::initializer_list<const char*> languages)
{
    Lines lines;
    for (const char* l : languages) {
        lines.push_back("Trying to find: ");
        // The language text is spliced unchanged into the fourth group of the code, after a
        // "Trying to find: " line.
        lines.push_back(std::string("{90140000-001C-") + l + "-0000-0000000FF1CE}");
    }
    return lines;
}
