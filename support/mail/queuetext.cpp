/*
 * Reads addresses and the description line out of a queue file's text, and builds the messages and
 * paths the mail run uses. CheckQueueText relies on FindRecipient and FindSender.
 * TakeDescriptionLine changes the buffer in place, so the text handed on to sending no longer
 * holds the line it took. ChooseEmailMode, BaseFolderFromSettings, QueuePattern and QueueFilePath
 * decide which folder and search pattern the run walks.
 */
#include "queuetext.h"

#include <cstdint>
#include <cstring>

namespace {

// From p up to the first ">", CR, LF or the end.
std::string AddressAt(const char* p)
{
    size_t length = std::strcspn(p, ">\r\n");
    return std::string(p, length);
}

}  // namespace

std::string FindRecipient(const char* text)
{
    // Only the first match counts, wherever it is: in "Reply-To: <a@b>\r\nTo: <c@d>" the address
    // found is "a@b".
    const char* to = std::strstr(text, "To: ");
    if (to == nullptr)
        return std::string();
    const char* address = to + 4;
    if (*address == '<')
        ++address;
    return AddressAt(address);
}

std::string FindSender(const char* text)
{
    // A sender written without brackets is taken from the next bracketed
    // address further on; with none at all the sender counts as missing.
    const char* from = std::strstr(text, "From: ");
    if (from == nullptr)
        return std::string();
    const char* open = std::strchr(from, '<');
    if (open == nullptr)
        return std::string();
    return AddressAt(open + 1);
}

int CheckQueueText(const char* text)
{
    // Only the length is checked: "ab@c" (4) passes and "a@b" (3) fails, with no test for an "@".
    if (FindRecipient(text).size() < kMinAddressLength)
        return kQueueNoRecipient;
    if (FindSender(text).size() < kMinAddressLength)
        return kQueueNoSender;
    return kQueueReady;
}

std::string TakeDescriptionLine(char* text)
{
    const char* lineFeed = std::strchr(text, '\n');
    const char* subject = std::strstr(text, "Subject:");
    // The default is kept when there is no line feed, no "Subject:", an empty first line, text
    // that starts with "Subject:", or a first line feed that comes after "Subject:".
    if (lineFeed == nullptr || subject == nullptr || lineFeed == text || subject == text ||
        lineFeed > subject)
        return "Sending Email";

    size_t lineLength = static_cast<size_t>(lineFeed - text);
    size_t shown = lineLength;
    // lineFeed is not at text here, so lineLength is at least 1 and shown - 1 is in range:
    // "Invoice 12\r\nSubject:" gives 11, then 10, and "Sending: Invoice 12".
    if (text[shown - 1] == '\r')
        --shown;
    if (shown > kMaxDescriptionLength)
        shown = kMaxDescriptionLength;
    std::string status = "Sending: " + std::string(text, shown);

    size_t rest = std::strlen(lineFeed + 1);
    // memmove because the regions overlap; rest + 1 also moves the terminator.
    std::memmove(text, lineFeed + 1, rest + 1);
    return status;
}

short LeadingShort(const char* text)
{
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative)
        value = 0u - value;
    return static_cast<short>(static_cast<uint16_t>(value & 0xFFFFu));
}

std::string ReasonText(int outcome, const char* path)
{
    std::string p = path;
    switch (outcome) {
    case kQueueCannotOpen:
        return "Can't open " + p + ". You may need to delete this file manually.";
    case kQueueEmpty:
        return p + " is missing all details. You may need to delete this file manually.";
    case kQueueNoRecipient:
        return "Missing a To Email Address in " + p + ".";
    case kQueueNoSender:
        return "Missing a From Email Address in " + p;
    default:
        // kQueueReady and any other value give an empty reason.
        return std::string();
    }
}

std::string RejectedMessage(const std::string& reason)
{
    return "Could not send email.  You will need to fix the problem and send it again.\n\n"
           "Reason:\n\n" +
           reason;
}

std::string DeleteFailedMessage(const char* path)
{
    return std::string("Could not delete ") + path +
           ".\n\nPlease delete the file manually otherwise it will be emailed again.  If "
           "Windows won't let you delete it then re-start your PC and try again.";
}

std::string TimedOutMessage(int sendState)
{
    return "Request timed out (" + std::to_string(sendState) +
           ").\n\n   1). Check that the SMTP server is correct.\n   2). Your ISP might be "
           "having problems, try sending again later.";
}

EmailMode ChooseEmailMode(const char* argument)
{
    static const char kFolderPattern[] = "\\Email\\*.txt";
    const size_t patternLength = sizeof kFolderPattern - 1;
    EmailMode mode{false, false, std::string(), std::string()};
    std::string text = argument;
    if (text.empty()) {
        mode.fromSettings = true;
    } else if (text.find(kFolderPattern) != std::string::npos) {
        mode.pattern = text;
        // The last 12 characters, the pattern's length, are dropped: "C:\Q\Email\*.txt" gives
        // "C:\Q". This assumes the pattern ends the argument.
        mode.baseFolder = text.substr(0, text.size() - patternLength);
    } else {
        mode.singleFile = true;
        mode.pattern = text;
    }
    return mode;
}

std::string BaseFolderFromSettings(const char* installDir, const char* installPath)
{
    std::string folder = installDir;
    // InstallPath is returned unchanged, and only one trailing backslash is removed from
    // InstallDir.
    if (folder.empty())
        return installPath;
    if (folder.back() == '\\')
        folder.pop_back();
    return folder;
}

std::string QueuePattern(const std::string& baseFolder)
{
    return baseFolder + "\\Email\\*.txt";
}

std::string QueueFilePath(const std::string& baseFolder, const char* name)
{
    return baseFolder + "\\Email\\" + name;
}
