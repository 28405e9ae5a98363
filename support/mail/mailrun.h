// The state of one Email call, shared by the queue walk and the sending
// dialog. One per process: Email refuses to start a second run while one is
// active.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

const int kMailFieldSize = 255;  // server, user name and password, with the NUL

struct MailRun {
    char server[kMailFieldSize];
    char userName[kMailFieldSize];
    char password[kMailFieldSize];
    short port;
    short security;
    HICON icon;
    std::string baseFolder;
    std::string searchPattern;
    bool singleFile;
    std::string currentFile;
    // The current queue file, held from its read until it is sent or
    // rejected: no other walker can take it and nobody can rewrite it.
    HANDLE queueFile;
    std::unique_ptr<char[]> messageText;  // the file's bytes, NUL-terminated
    size_t messageCapacity;               // file size + 10
    std::string statusText;
    int resultCode;
    bool continueWalk;
    bool closedByProgram;
};

extern MailRun g_mailRun;

// Deletes the held queue file (the one that was read, whatever now bears its
// name) and lets it go. False when the system refused the deletion.
bool DeleteHeldQueueFile(MailRun& run);

// The sending dialog for the current message: sends it, deletes the queue
// file once it is sent, and updates the result code and the continue flag.
void RunSendingDialog();

// Result codes of the run.
enum MailResult {
    kMailSent = 0,
    kMailNothingSent = 1,
    kMailOffline = 3,
    kMailCancelled = 4,
    kMailNoRemoteServer = 22,
    kMailSslProblem = 23,
    kMailBadLogin = 24,
    kMailOtherFailure = 30
};

extern const char kMailCaption[];  // "Quillmark Rivavuze Error"

extern "C" int WINAPI Email(const char* path);
