/*
 * Drives RunSmtpDialogue end to end against a scripted channel and checks ReplyReader and
 * WriteStatus directly. Each dialogue test feeds a fixed list of server replies and compares the
 * exact bytes sent, so the order of commands, the login method chosen and the point where TLS
 * begins all show in one string. The failure table runs one account and mail through each refusal
 * and checks the status and whether the message body went out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "smtp/smtpdialogue.h"
#include "smtp/smtpreply.h"

namespace {

// Gives the scripted replies in order, one per Receive, and writes down
// everything the dialogue sends ("<TLS>" for a handshake).
class ScriptedChannel : public SmtpChannel {
public:
    explicit ScriptedChannel(std::deque<std::string> replies, bool tlsWorks = true)
        : replies_(std::move(replies)), tlsWorks_(tlsWorks)
    {
    }
    // Never fails, so failures here come only from a reply, a TLS result or the script running
    // out.
    bool Send(const char* data, size_t size) override
    {
        sent.append(data, size);
        return true;
    }
    // One scripted entry per call, so an entry holding two replies arrives in one piece; an empty
    // script makes the dialogue report FailureText.
    bool Receive(std::string& bytes) override
    {
        if (replies_.empty())
            return false;
        bytes += replies_.front();
        replies_.pop_front();
        return true;
    }
    TlsResult StartTls() override
    {
        // The marker lands in sent where the handshake happens, so the expected strings show which
        // commands came before and after TLS.
        sent += "<TLS>";
        return tlsWorks_ ? kTlsOk : kTlsFailed;
    }
    std::string FailureText() override { return "The mail server closed the connection"; }

    std::string sent;

private:
    std::deque<std::string> replies_;
    bool tlsWorks_;
};

PreparedMail Mail()
{
    PreparedMail mail;
    mail.sender = "ann@example.com";
    mail.recipients = {"bob@example.com", "eve@example.com"};
    mail.data = "Subject: x\r\n\r\n..dot\r\n.\r\n";
    return mail;
}

SmtpAccount Account(int security, const char* user = "")
{
    SmtpAccount account;
    account.security = security;
    account.user = user;
    account.password = SecretOf("pw");
    account.heloName = "[127.0.0.1]";
    return account;
}

TEST(SmtpDialogue, StartTlsThenPlainLoginThenTheWholeMessage)
{
    // The first EHLO offers only AUTH LOGIN, the one after TLS offers PLAIN too; the expected AUTH
    // PLAIN shows the extensions come from the second EHLO and PLAIN wins when both are offered.
    ScriptedChannel channel({"220 mail ready\r\n", "250-mail\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n",
                             "220 go ahead\r\n", "250-mail\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n",
                             "235 ok\r\n", "250 ok\r\n", "250 ok\r\n", "251 forwarded\r\n",
                             "354 send\r\n", "250 2.0.0 queued as 42\r\n", "221 bye\r\n"});
    SmtpOutcome outcome = RunSmtpDialogue(channel, Account(kSecurityStartTls, "ann"), Mail());
    EXPECT_TRUE(outcome.sent);
    EXPECT_EQ("Email sent: 250 2.0.0 queued as 42", outcome.status);
    // The token is the Base64 of a NUL, "ann", a NUL and "pw", seven bytes giving twelve
    // characters; the 235 answers it at once, and the second recipient's 251 counts as accepted.
    EXPECT_EQ("EHLO [127.0.0.1]\r\nSTARTTLS\r\n<TLS>EHLO [127.0.0.1]\r\n"
              "AUTH PLAIN AGFubgBwdw==\r\n"
              "MAIL FROM:<ann@example.com>\r\n"
              "RCPT TO:<bob@example.com>\r\nRCPT TO:<eve@example.com>\r\n"
              "DATA\r\nSubject: x\r\n\r\n..dot\r\n.\r\nQUIT\r\n",
              channel.sent);
}

TEST(SmtpDialogue, ImplicitTlsStartsBeforeTheGreetingAndLoginUsesLoginWhenOnlyItIsOffered)
{
    // The handshake comes before the greeting is read; AUTH LOGIN then takes three steps, sending
    // the Base64 of "ann" and then of "pw" after each 334.
    ScriptedChannel channel({"220 ready\r\n", "250-mail\r\n250 AUTH=LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                             "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
                             "354 send\r\n", "250 ok\r\n", "221 bye\r\n"});
    SmtpOutcome outcome = RunSmtpDialogue(channel, Account(kSecurityImplicitTls, "ann"), Mail());
    EXPECT_TRUE(outcome.sent) << outcome.status;
    EXPECT_EQ(0u, channel.sent.find("<TLS>EHLO [127.0.0.1]\r\nAUTH LOGIN\r\nYW5u\r\ncHc=\r\nMAIL FROM:"));
}

TEST(SmtpDialogue, PlainSmtpSendsCredentialsOnlyWhereAuthIsOfferedAndFallsBackToHelo)
{
    // 502 is at least 500, so HELO follows; HELO yields no extensions, so no AUTH is sent even
    // with a user set.
    ScriptedChannel channel({"220 ready\r\n", "502 no EHLO\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n",
                             "250 ok\r\n", "354 send\r\n", "250 ok\r\n", "221 bye\r\n"});
    SmtpOutcome outcome = RunSmtpDialogue(channel, Account(kSecurityPlain, "ann"), Mail());
    EXPECT_TRUE(outcome.sent) << outcome.status;
    EXPECT_EQ(0u, channel.sent.find("EHLO [127.0.0.1]\r\nHELO [127.0.0.1]\r\nMAIL FROM:<ann@example.com>\r\n"));
    EXPECT_EQ(std::string::npos, channel.sent.find("AUTH"));
}

struct FailureCase {
    const char* name;
    int security;
    std::deque<std::string> replies;
    bool tlsWorks;
    const char* status;
    bool afterData = false;  // the failure comes after the message went out
};

TEST(SmtpDialogue, EachFailureGivesItsStatusAndNothingIsReportedSent)
{
    const std::string greet = "220 ready\r\n";
    const std::string ehloAuth = "250-mail\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n";
    // Security 0 ignores the STARTTLS that ehloAuth offers, so those cases go straight to AUTH;
    // "bytes before the handshake" leaves a reply pending after the 220, and "closed after DATA"
    // runs out of replies while awaiting the message's answer.
    const FailureCase cases[] = {
        {"535", 0, {greet, ehloAuth, "535 5.7.8 no\r\n"}, true, "Error: Bad login or password"},
        {"login refused at the user name", 0, {greet, "250-m\r\n250 AUTH LOGIN\r\n", "334 x\r\n", "501 bad\r\n"},
         true, "Error: Bad login or password"},
        {"temporary auth failure", 0, {greet, ehloAuth, "454 4.7.0 try later\r\n"}, true,
         "Error: 454 4.7.0 try later"},
        {"no known mechanism", 0, {greet, "250-m\r\n250 AUTH CRAM-MD5\r\n"}, true,
         "Error: The mail server offers no login method this program knows"},
        {"STARTTLS not offered", 1, {greet, "250-m\r\n250 AUTH PLAIN\r\n"}, true, "Error: SSL problem"},
        {"STARTTLS refused", 1, {greet, ehloAuth, "454 no TLS\r\n"}, true, "Error: SSL problem"},
        {"handshake fails", 1, {greet, ehloAuth, "220 go\r\n"}, false, "Error: SSL problem"},
        {"implicit handshake fails", 2, {}, false, "Error: SSL problem"},
        {"bytes before the handshake", 1, {greet, ehloAuth, "220 go\r\n250 injected\r\n"}, true,
         "Error: SSL problem"},
        {"greeting refused", 0, {"554 go away\r\n"}, true, "Error: 554 go away"},
        {"sender refused", 0, {greet, "250 m\r\n", "553 sender\tbad\r\n"}, true, "Error: 553 sender bad"},
        {"one recipient refused", 0, {greet, "250 m\r\n", "250 ok\r\n", "250 ok\r\n", "550 5.1.1 <eve@example.com> no\r\n"},
         true, "Error: 550 5.1.1 <eve@example.com> no"},
        {"data refused", 0, {greet, "250 m\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "554 no data\r\n"}, true,
         "Error: 554 no data"},
        {"message refused", 0,
         {greet, "250 m\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "552 too big\r\n"}, true,
         "Error: 552 too big", true},
        {"closed after DATA", 0, {greet, "250 m\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"}, true,
         "Error: The mail server closed the connection", true},
        {"EHLO and HELO refused", 0, {greet, "500 what\r\n", "501 no\r\n"}, true, "Error: 501 no"},
        {"not SMTP", 0, {"HTTP/1.1 400 Bad Request\r\n"}, true,
         "Error: The mail server's answer could not be understood"},
        {"codes differ in one reply", 0, {"220-a\r\n221 b\r\n"}, true,
         "Error: The mail server's answer could not be understood"},
    };
    for (const FailureCase& c : cases) {
        ScriptedChannel channel(c.replies, c.tlsWorks);
        SmtpOutcome outcome = RunSmtpDialogue(channel, Account(c.security, "ann"), Mail());
        EXPECT_FALSE(outcome.sent) << c.name;
        EXPECT_EQ(c.status, outcome.status) << c.name;
        // Only the message data holds CRLF dot CRLF, so this tells whether Upload ran; just the
        // two cases that get DATA's 354 expect it.
        bool dataSent = channel.sent.find("\r\n.\r\n") != std::string::npos;
        EXPECT_EQ(c.afterData, dataSent) << c.name;
    }
}

TEST(SmtpReplies, RepliesArriveInPiecesAndSeveralAtOnce)
{
    ReplyReader reader;
    SmtpReply reply;
    reader.Add("25", 2);
    EXPECT_EQ(ReplyReader::NeedMore, reader.Next(reply));
    std::string rest = "0-a\n250-AUTH=PLAIN\r\n250 STARTTLS\r\n354\r\n";
    reader.Add(rest.data(), rest.size());
    // The first line ends with a bare LF; after this reply the buffer still holds "354".
    ASSERT_EQ(ReplyReader::Complete, reader.Next(reply));
    EXPECT_EQ(250, reply.code);
    EXPECT_EQ("250-a", reply.line);
    // texts[0] "a" is skipped; "AUTH=PLAIN" sets auth and authPlain but not authLogin.
    SmtpExtensions ext = ParseExtensions(reply);
    EXPECT_TRUE(ext.auth && ext.authPlain && ext.startTls);
    EXPECT_FALSE(ext.authLogin);
    ASSERT_EQ(ReplyReader::Complete, reader.Next(reply));
    EXPECT_EQ(354, reply.code);
    EXPECT_FALSE(reader.HasPending());

    // kMaxReplyBytes + 1 bytes without a line end pass the limit, so Next gives Malformed instead
    // of NeedMore.
    std::string endless(kMaxReplyBytes + 1, 'x');
    reader.Add(endless.data(), endless.size());
    EXPECT_EQ(ReplyReader::Malformed, reader.Next(reply));
}

TEST(SmtpStatus, IsCutToTheBufferWithItsNul)
{
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Capacity 6 leaves room for five characters and the NUL, so "Error" ends at buffer[6] and
    // both guard bytes stay '#'.
    WriteStatus(buffer + 1, 6, "Error: SSL problem");
    EXPECT_EQ('#', buffer[0]);
    EXPECT_STREQ("Error", buffer + 1);
    EXPECT_EQ('#', buffer[7]);
    WriteStatus(buffer + 1, 6, "ok");
    EXPECT_STREQ("ok", buffer + 1);
}

}  // namespace
