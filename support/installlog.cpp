#include "support/installlog.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/settingsreader.h"
#include "support/installlogtext.h"
#include "support/settingswriter.h"

namespace {

class TextFile {
public:
    TextFile(const char* path, const char* mode) : file_(std::fopen(path, mode)) {}
    ~TextFile() { Close(); }
    FILE* Get() const { return file_; }
    // False when anything written could not be saved.
    bool Close()
    {
        if (file_ == nullptr)
            return true;
        bool ok = !std::ferror(file_);
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok;
    }
private:
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    FILE* file_;
};

bool JoinPath(char* path, const char* more)
{
    return PathAppendA(path, more) != FALSE;
}

// The whole next line with its line end; false at the end of the file. Byte
// by byte, so that a NUL inside a line is kept with the rest of it.
bool ReadLine(FILE* file, std::string& line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return !line.empty();
}

// Text mode ends reading at a Ctrl+Z: such a log cannot be copied whole.
bool HoldsEndOfFileMark(const char* path)
{
    TextFile file(path, "rb");
    if (file.Get() == nullptr)
        return true;
    int c;
    while ((c = std::fgetc(file.Get())) != EOF) {
        if (c == 0x1A)
            return true;
    }
    return std::ferror(file.Get()) != 0;
}

// The replacement "Source:" line naming the kept file with its local
// modification time and size; false when those cannot be read.
bool SourceLineFor(const char* keptFile, std::string& line)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(keptFile, GetFileExInfoStandard, &data))
        return false;
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return false;
    unsigned long long size =
        static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    line = FormatInstallLogSourceLine(keptFile, local.wMonth, local.wDay, local.wYear,
                                      local.wHour, local.wMinute, local.wSecond, size);
    if (line.empty())
        return false;
    return true;
}

// Writes the rewritten log beside the old one and swaps it in in one step,
// so a failure anywhere leaves the old log whole and no INSTALL.NEW behind.
// False when a log that is there could not be rewritten (a user who may not
// write in the install folder): the next start tries again.
bool RewriteInstallLog(const char* installPath, const char* keptFile)
{
    char logPath[MAX_PATH], newPath[MAX_PATH];
    lstrcpynA(logPath, installPath, sizeof logPath);
    lstrcpynA(newPath, installPath, sizeof newPath);
    if (!JoinPath(logPath, "INSTALL.LOG") || !JoinPath(newPath, "INSTALL.NEW"))
        return true;

    if (GetFileAttributesA(logPath) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND)
        return true;  // no log to bring up to date
    if (HoldsEndOfFileMark(logPath))
        return true;  // never copied whole: left as it is for good
    TextFile oldLog(logPath, "rt");
    if (oldLog.Get() == nullptr)
        return false;
    bool written;
    {
        TextFile newLog(newPath, "wt");
        if (newLog.Get() == nullptr)
            return false;
        std::string line, replacement;
        while (ReadLine(oldLog.Get(), line)) {
            if (IsInstallLogSourceLine(line) && SourceLineFor(keptFile, replacement))
                line = replacement;
            std::fwrite(line.data(), 1, line.size(), newLog.Get());
        }
        written = !std::ferror(oldLog.Get());
        written = newLog.Close() && written;
    }
    oldLog.Close();
    if (!written || !MoveFileExA(newPath, logPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(newPath);
        return false;
    }
    return true;
}

}  // namespace

int WINAPI UpdateSourcePathInInstallLog()
{
    try {
        char installerName[MAX_PATH], installPath[MAX_PATH], keptFile[MAX_PATH];
        if (ReadSetting(kSettingInstallerFilename, installerName, sizeof installerName, "") > 0 &&
            ReadSetting(kSettingInstallPath, installPath, sizeof installPath, "") > 0) {
            lstrcpynA(keptFile, installPath, sizeof keptFile);
            DWORD attributes = INVALID_FILE_ATTRIBUTES;
            if (JoinPath(keptFile, "Install File") && JoinPath(keptFile, installerName))
                attributes = GetFileAttributesA(keptFile);
            // The installer's name is forgotten only once the log names
            // it, so a log that could not be rewritten now is at the next start.
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                !RewriteInstallLog(installPath, keptFile))
                return 0;
        }
    } catch (...) {
        // Out of memory: the log stays as it was, and so does the setting.
        return 0;
    }
    return RemoveSetting(kSettingInstallerFilename);
}
