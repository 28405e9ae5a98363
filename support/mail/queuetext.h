// Rules on the text of a queue file, and the texts the mail run shows. Needs
// no Windows call: built natively too.
#pragma once
#include <cstddef>
#include <string>

// Outcome of one queue file.
enum QueueOutcome {
    kQueueReady = 1,
    kQueueCannotOpen = 10,
    kQueueEmpty = 20,
    kQueueNoRecipient = 30,
    kQueueNoSender = 40
};

// An address shorter than this fails its check.
const size_t kMinAddressLength = 4;
// Longest description shown after "Sending: ".
const size_t kMaxDescriptionLength = 253;

// The address after the first "To: " (a "<" right after it skipped), up to
// ">", CR, LF or the end. Empty when "To: " does not occur.
std::string FindRecipient(const char* text);
// The address in the first "<" at or after the first "From: ", up to ">", CR,
// LF or the end. Empty when "From: " does not occur or no "<" follows it.
std::string FindSender(const char* text);
// kQueueReady, kQueueNoRecipient or kQueueNoSender, checked in that order.
int CheckQueueText(const char* text);

// When the text starts with a description line (a line feed before the first
// "Subject:", neither at the very start), removes that line with its line feed
// from text (moving the rest, terminator included, to the front) and gives
// "Sending: " and the line without its CR, cut to kMaxDescriptionLength.
// Otherwise leaves text alone and gives "Sending Email".
std::string TakeDescriptionLine(char* text);

// Leading decimal digits with an optional sign, cut to 16 bits; 0 when there
// are none.
short LeadingShort(const char* text);

// Why a queue file was rejected, with its path; empty for kQueueReady.
std::string ReasonText(int outcome, const char* path);
// The messages of a rejected file and of a deletion that failed.
std::string RejectedMessage(const std::string& reason);
std::string DeleteFailedMessage(const char* path);
// The message of the time-out, with the send state.
std::string TimedOutMessage(int sendState);

// What the argument of Email selects.
struct EmailMode {
    bool singleFile;
    bool fromSettings;        // empty argument: base folder from the settings
    std::string pattern;      // what the file search runs on (not set when fromSettings)
    std::string baseFolder;   // folder that holds "Email" (folder modes)
};
EmailMode ChooseEmailMode(const char* argument);
// The base folder from the settings: InstallDir with one trailing backslash
// removed, or InstallPath as stored when InstallDir is empty.
std::string BaseFolderFromSettings(const char* installDir, const char* installPath);
// "<base>\Email\*.txt" and "<base>\Email\<name>".
std::string QueuePattern(const std::string& baseFolder);
std::string QueueFilePath(const std::string& baseFolder, const char* name);
