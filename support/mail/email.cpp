// The Email export: walks the queue folder (or takes one file), rejects what
// cannot be sent and hands every other message to the sending dialog.
#include <windows.h>

#include <new>

#include "mailrun.h"
#include "queuetext.h"
#include "support/module.h"
#include "support/settings.h"

MailRun g_mailRun;
const char kMailCaption[] = "Quillmark Rivavuze Error";

namespace {

LONG g_runActive = 0;

const int kIconResource = 107;
const int kNumberSettingSize = 1000;

void ShowMailMessage(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), kMailCaption, MB_OK | MB_ICONINFORMATION);
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    void Close()
    {
        if (Valid())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE handle_;
};

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    HANDLE Get() const { return handle_; }

private:
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE handle_;
};

HANDLE OpenForReading(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads the current file into the run's message text: kQueueReady,
// kQueueCannotOpen or kQueueEmpty.
int ReadQueueFile(MailRun& run)
{
    run.messageText.reset();
    run.messageCapacity = 0;

    DWORD size = 0;
    {
        FileHandle file(OpenForReading(run.currentFile));
        if (!file.Valid())
            return kQueueCannotOpen;
        size = GetFileSize(file.Get(), nullptr);
        if (size == 0)
            return kQueueEmpty;
        if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
            return kQueueCannotOpen;
    }

    // Room for the library's status text, which comes back in this buffer.
    size_t capacity = static_cast<size_t>(size) + 10;
    if (capacity < size)
        return kQueueCannotOpen;
    run.messageText.reset(new (std::nothrow) char[capacity]);
    if (!run.messageText)
        return kQueueCannotOpen;
    // Empty until read: when the second open fails, the description rule
    // still runs on this buffer.
    run.messageText[0] = '\0';
    run.messageCapacity = capacity;

    FileHandle file(OpenForReading(run.currentFile));
    if (!file.Valid())
        return kQueueCannotOpen;
    size_t used = 0;
    while (used < capacity - 1) {
        DWORD want = static_cast<DWORD>(capacity - 1 - used);
        DWORD got = 0;
        if (!ReadFile(file.Get(), run.messageText.get() + used, want, &got, nullptr) || got == 0)
            break;
        used += got;
    }
    run.messageText[used] = '\0';
    return kQueueReady;
}

void ProcessCurrentFile(MailRun& run)
{
    int outcome = ReadQueueFile(run);
    if (outcome == kQueueReady)
        outcome = CheckQueueText(run.messageText.get());

    run.statusText.clear();
    if (run.messageText)
        run.statusText = TakeDescriptionLine(run.messageText.get());

    if (outcome == kQueueReady) {
        RunSendingDialog();
    } else {
        ShowMailMessage(RejectedMessage(ReasonText(outcome, run.currentFile.c_str())));
        if (!DeleteFileA(run.currentFile.c_str()))
            ShowMailMessage(DeleteFailedMessage(run.currentFile.c_str()));
    }
    run.messageText.reset();
    run.messageCapacity = 0;
}

int RunEmail(const char* path)
{
    MailRun& run = g_mailRun;
    run.resultCode = kMailNothingSent;

    ReadSetting(kSettingSMTPUsername, run.userName, kMailFieldSize, "");
    ReadSetting(kSettingSMTPPassword, run.password, kMailFieldSize, "");
    if (ReadSetting(kSettingSMTPServer, run.server, kMailFieldSize, "") < 1) {
        ShowMailMessage("Please setup your SMTP Server in Quillmark Rivavuze.");
        return kMailNothingSent;
    }
    char number[kNumberSettingSize] = "";
    ReadSetting(kSettingSMTPPort, number, sizeof number, "");
    run.port = LeadingShort(number);
    if (run.port == 0)
        run.port = 25;
    number[0] = '\0';
    ReadSetting(kSettingSMTPSecurity, number, sizeof number, "");
    run.security = LeadingShort(number);

    run.icon = LoadIconA(g_libraryModule, MAKEINTRESOURCEA(kIconResource));

    EmailMode mode = ChooseEmailMode(path);
    run.singleFile = mode.singleFile;
    if (mode.fromSettings) {
        char installDir[MAX_PATH] = "";
        char installPath[MAX_PATH] = "";
        ReadSetting(kSettingInstallDir, installDir, sizeof installDir, "");
        ReadSetting(kSettingInstallPath, installPath, sizeof installPath, "");
        run.baseFolder = BaseFolderFromSettings(installDir, installPath);
        run.searchPattern = QueuePattern(run.baseFolder);
    } else {
        run.baseFolder = mode.baseFolder;
        run.searchPattern = mode.pattern;
    }
    if (run.singleFile)
        run.currentFile = path;

    run.continueWalk = true;
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA(run.searchPattern.c_str(), &found));
    if (search.Get() == INVALID_HANDLE_VALUE)
        return run.resultCode;
    do {
        run.closedByProgram = false;
        if (!run.singleFile)
            run.currentFile = QueueFilePath(run.baseFolder, found.cFileName);
        ProcessCurrentFile(run);
    } while (run.continueWalk && FindNextFileA(search.Get(), &found));
    return run.resultCode;
}

}  // namespace

extern "C" int WINAPI Email(const char* path)
{
    // One run at a time, whether the second call comes from another thread
    // or from a message handled while the sending dialog is open.
    if (InterlockedCompareExchange(&g_runActive, 1, 0) != 0)
        return kMailNothingSent;
    int result = kMailNothingSent;
    try {
        result = RunEmail(path != nullptr ? path : "");
    } catch (...) {
        result = g_mailRun.resultCode;
        g_mailRun.messageText.reset();
    }
    InterlockedExchange(&g_runActive, 0);
    return result;
}
