// One message submission over an open connection, from the server's greeting
// to QUIT. The connection (plain or TLS) is behind SmtpChannel, so the whole
// dialogue runs natively against a scripted channel in the tests.
#pragma once
#include <string>

#include "smtp/mailtext.h"
#include "smtp/secret.h"

class SmtpChannel {
public:
    virtual ~SmtpChannel() {}
    // Sends every byte; false when the connection failed or timed out.
    virtual bool Send(const char* data, size_t size) = 0;
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }
    // Sends the message itself, whose upload may take as long as the line
    // needs while the server keeps taking it.
    virtual bool Upload(const std::string& bytes) { return Send(bytes); }
    // Appends at least one received byte; false when the connection closed,
    // failed or the reply did not come in time.
    virtual bool Receive(std::string& bytes) = 0;
    // TLS handshake on the connection and the server certificate check
    // against the server name. A server that stops answering in the middle
    // is told apart from a failed handshake or certificate.
    enum TlsResult { kTlsOk, kTlsFailed, kTlsNoAnswer };
    virtual TlsResult StartTls() = 0;
    // Why the last Send or Receive failed, in a few plain words.
    virtual std::string FailureText() = 0;
};

enum SmtpSecurity { kSecurityPlain = 0, kSecurityStartTls = 1, kSecurityImplicitTls = 2 };

struct SmtpAccount {
    std::string user;  // empty: no authentication
    SecretBytes password;
    int security = kSecurityPlain;
    std::string heloName;  // our name in EHLO and HELO
};

struct SmtpOutcome {
    bool sent = false;
    std::string status;  // the text for the caller's buffer
};

// The three status texts callers tell apart, and the prefix of every failure.
extern const char kStatusNoServer[];  // "Error: Unable to determine remote server"
extern const char kStatusSsl[];       // "Error: SSL problem"
extern const char kStatusLogin[];     // "Error: Bad login or password"

SmtpOutcome RunSmtpDialogue(SmtpChannel& channel, const SmtpAccount& account,
                            const PreparedMail& mail);

// Copies status into the caller's buffer of capacity bytes, cut to fit with
// its terminating NUL.
void WriteStatus(char* buffer, size_t capacity, const std::string& status);
