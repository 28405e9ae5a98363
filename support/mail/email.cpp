// The Email export: walks the queue folder (or takes one file), rejects what
// cannot be sent and hands every other message to the sending dialog.
#include <windows.h>
#include <winternl.h>

#include <new>

#include "common/handle.h"
#include "mailrun.h"
#include "queuetext.h"
#include "support/module.h"
#include "support/settingswriter.h"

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

// Outcomes of a file that is not read now, beside those of QueueOutcome.
const int kQueueBusy = -1;  // in use elsewhere: left for a later run, unreported
const int kQueueGone = -2;  // vanished since the search (another walker sent it)

// How often, and how far apart, a file with a deletion pending is tried again
// before it counts as a file that cannot be opened.
const int kPendingDeleteTries = 5;
const DWORD kPendingDeleteWaitMs = 40;

// Delete access so that the file that was read is the file deleted; no write
// or delete sharing, so nobody rewrites, renames or takes it while it is held.
HANDLE OpenQueueFile(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsBusyError(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool IsGoneError(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens the current file into run.queueFile: kQueueReady, kQueueBusy,
// kQueueGone or kQueueCannotOpen.
int HoldQueueFile(MailRun& run)
{
    for (int attempt = 1;; ++attempt) {
        HANDLE file = OpenQueueFile(run.currentFile);
        if (file != INVALID_HANDLE_VALUE) {
            run.queueFile = file;
            return kQueueReady;
        }
        DWORD error = GetLastError();
        if (IsBusyError(error))
            return kQueueBusy;
        if (IsGoneError(error))
            return kQueueGone;
        // A file that another walker has just deleted refuses every open
        // until that walker lets go of it, a moment later.
        if (error != ERROR_ACCESS_DENIED || attempt == kPendingDeleteTries)
            return kQueueCannotOpen;
        Sleep(kPendingDeleteWaitMs);
    }
}

void ReleaseQueueFile(MailRun& run)
{
    if (run.queueFile != nullptr)
        CloseHandle(run.queueFile);
    run.queueFile = nullptr;
}

// Reads the current file into the run's message text and keeps it open:
// kQueueReady, kQueueEmpty, kQueueCannotOpen, kQueueBusy or kQueueGone.
int ReadQueueFile(MailRun& run)
{
    run.messageText.reset();
    run.messageCapacity = 0;

    int held = HoldQueueFile(run);
    if (held != kQueueReady)
        return held;
    DWORD size = GetFileSize(run.queueFile, nullptr);
    if (size == 0)
        return kQueueEmpty;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return kQueueCannotOpen;

    // Room for the library's status text, which comes back in this buffer.
    size_t capacity = static_cast<size_t>(size) + 10;
    if (capacity < size)
        return kQueueCannotOpen;
    run.messageText.reset(new (std::nothrow) char[capacity]);
    if (!run.messageText)
        return kQueueCannotOpen;
    // Empty until read: when the read fails, the description rule still runs
    // on this buffer.
    run.messageText[0] = '\0';
    run.messageCapacity = capacity;

    // No more than the size taken above, whatever the file does meanwhile.
    DWORD used = 0;
    while (used < size) {
        DWORD got = 0;
        if (!ReadFile(run.queueFile, run.messageText.get() + used, size - used, &got, nullptr)) {
            DWORD error = GetLastError();
            run.messageText[0] = '\0';
            return IsBusyError(error) ? kQueueBusy : kQueueCannotOpen;
        }
        if (got == 0)
            break;
        used += got;
    }
    run.messageText[used] = '\0';
    return kQueueReady;
}

void ProcessCurrentFile(MailRun& run)
{
    int outcome = ReadQueueFile(run);
    if (outcome == kQueueBusy || outcome == kQueueGone) {
        // Someone else has it: the front end still writing, a scanner, or
        // another walker sending it. Not an error, and not ours to delete.
        ReleaseQueueFile(run);
        run.messageText.reset();
        run.messageCapacity = 0;
        return;
    }
    if (outcome == kQueueReady)
        outcome = CheckQueueText(run.messageText.get());

    run.statusText.clear();
    if (run.messageText)
        run.statusText = TakeDescriptionLine(run.messageText.get());

    if (outcome == kQueueReady) {
        RunSendingDialog();
    } else {
        ShowMailMessage(RejectedMessage(ReasonText(outcome, run.currentFile.c_str())));
        bool deleted = run.queueFile != nullptr ? DeleteHeldQueueFile(run)
                                                : DeleteFileA(run.currentFile.c_str()) != FALSE;
        if (!deleted)
            ShowMailMessage(DeleteFailedMessage(run.currentFile.c_str()));
    }
    ReleaseQueueFile(run);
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
    if (!search)
        return run.resultCode;
    do {
        run.closedByProgram = false;
        if (!run.singleFile)
            run.currentFile = QueueFilePath(run.baseFolder, found.cFileName);
        ProcessCurrentFile(run);
    } while (run.continueWalk && FindNextFileA(search.get(), &found));
    return run.resultCode;
}

}  // namespace

// Through the handle that was read: by name, a file put in its place since
// would go instead. NtSetInformationFile does this on every Windows from XP
// on (SetFileInformationByHandle needs Vista), and unlike delete-on-close it
// deletes only a message that was sent or rejected, and says when it cannot.
// Looked up at run time: the library links only to the documented system DLLs.
bool DeleteHeldQueueFile(MailRun& run)
{
    if (run.queueFile == nullptr)
        return false;
    typedef NTSTATUS(NTAPI * SetInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                 FILE_INFORMATION_CLASS);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto setInformation = reinterpret_cast<SetInformationFile>(
        ntdll != nullptr ? GetProcAddress(ntdll, "NtSetInformationFile") : nullptr);
    if (setInformation == nullptr) {
        ReleaseQueueFile(run);
        return false;
    }
    struct {
        BOOLEAN deleteFile;  // FILE_DISPOSITION_INFORMATION
    } disposition = {TRUE};
    IO_STATUS_BLOCK status = {};
    NTSTATUS result = setInformation(run.queueFile, &status, &disposition, sizeof disposition,
                                     FileDispositionInformation);
    // Let go at once: the file goes with the last handle, and another walker
    // that finds it pending meanwhile has to wait.
    ReleaseQueueFile(run);
    return result >= 0;
}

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
    ReleaseQueueFile(g_mailRun);
    // The password is needed only during the run; the next one reads it again.
    SecureZeroMemory(g_mailRun.password, sizeof g_mailRun.password);
    InterlockedExchange(&g_runActive, 0);
    return result;
}
