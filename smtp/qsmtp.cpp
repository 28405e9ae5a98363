// QSMTP_Email: the one export, called by the support library's Email for each
// queued message.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <new>
#include <string>

#include "smtp/mailtext.h"
#include "smtp/qsmtp.h"
#include "smtp/smtpdialogue.h"
#include "smtp/winchannel.h"

namespace {

std::string TrimBlanks(const char* text)
{
    // A null pointer gives an empty string.
    std::string s = text ? text : "";
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Checks run in order (security, message, server, port, sockets, connection) before the dialogue;
// each early return sets only the status.
SmtpOutcome Submit(const char* message, size_t length, const char* server, const char* user,
                   const char* password, int security, int port)
{
    SmtpOutcome outcome;
    if (security < kSecurityPlain || security > kSecurityImplicitTls) {
        outcome.status = "Error: Unknown security setting " + std::to_string(security);
        return outcome;
    }
    PreparedMail mail;
    std::string reason;
    if (!PrepareMail(message, length, mail, reason)) {
        outcome.status = "Error: " + reason;
        return outcome;
    }
    std::string host = TrimBlanks(server);
    if (host.empty()) {
        outcome.status = kStatusNoServer;
        return outcome;
    }
    // The caller keeps the port in 16 signed bits: 32768 to 65535 arrive negative.
    if (port >= -32768 && port < 0)
        port += 65536;
    // After the sign fix, 0 or any value outside 1 to 65535 falls back to 465 for implicit TLS,
    // else 25; -30000 becomes 35536 and is kept.
    if (port < 1 || port > 65535)
        port = security == kSecurityImplicitTls ? 465 : 25;

    // Paired with WSACleanup on every way out, an exception included.
    struct Sockets {
        bool started;
        Sockets() { WSADATA wsa; started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0; }
        ~Sockets() { if (started) WSACleanup(); }
    } sockets;
    if (!sockets.started) {
        outcome.status = "Error: Windows Sockets could not be started";
        return outcome;
    }
    WinChannel channel;
    if (!channel.Connect(host, port)) {
        outcome.status = kStatusNoServer;
        return outcome;
    }
    SmtpAccount account;
    account.user = user ? user : "";
    account.password = SecretOf(password);
    account.security = security;
    account.heloName = channel.LocalName();
    outcome = RunSmtpDialogue(channel, account, mail);
    return outcome;
}

}  // namespace

extern "C" int __stdcall QSMTP_Email(char* message, const char* server, const char* user,
                                     const char* password, int security, int port)
{
    // A null buffer gives 0 and no status, since there is nowhere to write one.
    if (!message)
        return 0;
    size_t length = std::strlen(message);
    // The buffer's capacity as qsmtp.h states it: the message's length plus 10 bytes.
    size_t capacity = length + 10;
    try {
        SmtpOutcome outcome = Submit(message, length, server, user, password, security, port);
        // Submit has finished with the text, so the status can overwrite it in the same buffer.
        WriteStatus(message, capacity, outcome.status);
        return outcome.sent ? 1 : 0;
    } catch (const std::bad_alloc&) {
        WriteStatus(message, capacity, "Error: Not enough memory to send the message");
    } catch (...) {
        WriteStatus(message, capacity, "Error: The message could not be sent");
    }
    return 0;
}
