#include "smtp/smtpdialogue.h"

#include <cstring>

#include "smtp/smtpreply.h"

const char kStatusNoServer[] = "Error: Unable to determine remote server";
const char kStatusSsl[] = "Error: SSL problem";
const char kStatusLogin[] = "Error: Bad login or password";

namespace {

class Dialogue {
public:
    Dialogue(SmtpChannel& channel, const SmtpAccount& account, const PreparedMail& mail)
        : channel_(channel), account_(account), mail_(mail)
    {
    }

    SmtpOutcome Run();

private:
    bool Command(const std::string& line, SmtpReply& reply);
    bool Read(SmtpReply& reply);
    bool Hello(SmtpExtensions& ext);
    bool Authenticate(const SmtpExtensions& ext);
    bool AuthStep(const SecretBytes& line, SmtpReply& reply);
    bool StartTls();
    SmtpOutcome Fail(const std::string& status);
    SmtpOutcome FailWithReply(const SmtpReply& reply) { return Fail("Error: " + reply.line); }

    SmtpChannel& channel_;
    const SmtpAccount& account_;
    const PreparedMail& mail_;
    ReplyReader reader_;
    std::string failure_;  // set by Command/Read/Hello/Authenticate when they give false
    bool connected_ = true;
};

bool Dialogue::Read(SmtpReply& reply)
{
    for (;;) {
        switch (reader_.Next(reply)) {
        case ReplyReader::Complete:
            return true;
        case ReplyReader::Malformed:
            failure_ = "Error: The mail server's answer could not be understood";
            return false;
        case ReplyReader::NeedMore:
            break;
        }
        std::string received;
        if (!channel_.Receive(received)) {
            failure_ = "Error: " + channel_.FailureText();
            connected_ = false;
            return false;
        }
        reader_.Add(received.data(), received.size());
    }
}

bool Dialogue::Command(const std::string& line, SmtpReply& reply)
{
    if (!channel_.Send(line + "\r\n")) {
        failure_ = "Error: " + channel_.FailureText();
        connected_ = false;
        return false;
    }
    return Read(reply);
}

// EHLO, or HELO where the server does not know EHLO (then no extensions).
bool Dialogue::Hello(SmtpExtensions& ext)
{
    ext = SmtpExtensions();
    SmtpReply reply;
    if (!Command("EHLO " + account_.heloName, reply))
        return false;
    if (reply.code == 250) {
        ext = ParseExtensions(reply);
        return true;
    }
    if (reply.code < 500) {
        failure_ = "Error: " + reply.line;
        return false;
    }
    if (!Command("HELO " + account_.heloName, reply))
        return false;
    if (reply.code != 250) {
        failure_ = "Error: " + reply.line;
        return false;
    }
    return true;
}

// One step of an AUTH exchange: true when the server goes on (334) or has
// accepted (235); a refusal is a bad login, but a temporary one (4xx) is
// shown as the server said it.
bool Dialogue::AuthStep(const SecretBytes& line, SmtpReply& reply)
{
    SecretBytes withEnd = line;
    Append(withEnd, "\r\n");
    if (!channel_.Send(withEnd.data(), withEnd.size())) {
        failure_ = "Error: " + channel_.FailureText();
        connected_ = false;
        return false;
    }
    if (!Read(reply))
        return false;
    if (reply.code == 334 || reply.code == 235)
        return true;
    failure_ = reply.code >= 500 ? std::string(kStatusLogin) : "Error: " + reply.line;
    return false;
}

bool Dialogue::Authenticate(const SmtpExtensions& ext)
{
    SmtpReply reply;
    // A server that lists mechanisms but neither of ours cannot take our login.
    if (!ext.authPlain && !ext.authLogin) {
        failure_ = "Error: The mail server offers no login method this program knows";
        return false;
    }
    if (ext.authPlain) {
        SecretBytes token(1, '\0');
        Append(token, account_.user.c_str());
        token.push_back('\0');
        Append(token, account_.password);
        SecretBytes encoded;
        AppendBase64(encoded, token);
        SecretBytes line = SecretOf("AUTH PLAIN ");
        Append(line, encoded);
        if (!AuthStep(line, reply))
            return false;
        // A server that wants the credentials after an empty challenge.
        if (reply.code == 334 && !AuthStep(encoded, reply))
            return false;
    } else {
        if (!AuthStep(SecretOf("AUTH LOGIN"), reply))
            return false;
        SecretBytes user = SecretOf(account_.user.c_str());
        SecretBytes line;
        AppendBase64(line, user);
        if (reply.code == 334 && !AuthStep(line, reply))
            return false;
        line.clear();
        AppendBase64(line, account_.password);
        if (reply.code == 334 && !AuthStep(line, reply))
            return false;
    }
    if (reply.code != 235) {
        failure_ = kStatusLogin;
        return false;
    }
    return true;
}

bool Dialogue::StartTls()
{
    SmtpChannel::TlsResult result = channel_.StartTls();
    if (result == SmtpChannel::kTlsOk)
        return true;
    connected_ = false;
    failure_ = result == SmtpChannel::kTlsNoAnswer ? "Error: " + channel_.FailureText() : kStatusSsl;
    return false;
}

SmtpOutcome Dialogue::Fail(const std::string& status)
{
    // Leave politely where the connection still stands; the answer no longer matters.
    if (connected_)
        channel_.Send("QUIT\r\n");
    SmtpOutcome outcome;
    outcome.status = status;
    return outcome;
}

SmtpOutcome Dialogue::Run()
{
    // How the security setting maps to the connection, in one place:
    //   0  plain SMTP;
    //   1  STARTTLS, required: a server without it fails, never a silent downgrade;
    //   2  TLS from the first byte (port 465 style).
    // Under TLS the certificate is always verified (chain and host name).
    if (account_.security == kSecurityImplicitTls && !StartTls())
        return Fail(failure_);
    SmtpReply reply;
    if (!Read(reply))
        return Fail(failure_);
    if (reply.code != 220)
        return FailWithReply(reply);

    SmtpExtensions ext;
    if (!Hello(ext))
        return Fail(failure_);

    if (account_.security == kSecurityStartTls) {
        if (!ext.startTls)
            return Fail(kStatusSsl);
        if (!Command("STARTTLS", reply))
            return Fail(failure_);
        if (reply.code != 220)
            return Fail(kStatusSsl);
        // Bytes the server sent before the handshake did not come through TLS.
        if (reader_.HasPending()) {
            connected_ = false;
            return Fail(kStatusSsl);
        }
        if (!StartTls())
            return Fail(failure_);
        if (!Hello(ext))
            return Fail(failure_);
    }

    // Credentials go only to a server that offers AUTH (after STARTTLS, the
    // offer made over TLS); one that does not may still relay for us, and if
    // not, its refusal of the sender or a recipient says more than a login
    // error would.
    if (!account_.user.empty() && ext.auth && !Authenticate(ext))
        return Fail(failure_);

    std::string mailFrom = "MAIL FROM:<" + mail_.sender + ">";
    if (mail_.eightBit && ext.eightBitMime)
        mailFrom += " BODY=8BITMIME";
    if (!Command(mailFrom, reply))
        return Fail(failure_);
    if (reply.code != 250)
        return FailWithReply(reply);

    for (const std::string& recipient : mail_.recipients) {
        if (!Command("RCPT TO:<" + recipient + ">", reply))
            return Fail(failure_);
        // Every recipient or none: a partial send would be sent again in full.
        if (reply.code != 250 && reply.code != 251)
            return FailWithReply(reply);
    }

    if (!Command("DATA", reply))
        return Fail(failure_);
    if (reply.code != 354)
        return FailWithReply(reply);
    if (!channel_.Upload(mail_.data)) {
        connected_ = false;
        return Fail("Error: " + channel_.FailureText());
    }
    if (!Read(reply))
        return Fail(failure_);
    if (reply.code != 250)
        return FailWithReply(reply);

    SmtpOutcome outcome;
    outcome.sent = true;
    outcome.status = "Email sent: " + reply.line;
    // The message is accepted; how QUIT goes does not change that.
    SmtpReply bye;
    Command("QUIT", bye);
    return outcome;
}

}  // namespace

SmtpOutcome RunSmtpDialogue(SmtpChannel& channel, const SmtpAccount& account,
                            const PreparedMail& mail)
{
    return Dialogue(channel, account, mail).Run();
}

void WriteStatus(char* buffer, size_t capacity, const std::string& status)
{
    if (!buffer || capacity == 0)
        return;
    size_t n = status.size() < capacity - 1 ? status.size() : capacity - 1;
    std::memcpy(buffer, status.data(), n);
    buffer[n] = '\0';
}
