// The connection under the SMTP dialogue: Winsock, with TLS through the
// system's Schannel and the server certificate checked by the system's chain
// and SSL policy checks.
#pragma once
#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <string>

#include "smtp/smtpdialogue.h"

// How long a connection attempt and each server reply may take, and all the
// waiting of one call together. The front end is frozen during the call, so
// the sending dialog's 30-second timer cannot end it: the call must end
// itself inside that time. Only the time the message's own bytes take to go
// out, while the server keeps taking them, is not counted.
constexpr DWORD kConnectTimeoutMs = 10000;
constexpr DWORD kReplyTimeoutMs = 15000;
constexpr DWORD kCallTimeoutMs = 25000;
// What the system may hold of the message on its way out.
constexpr int kUploadBufferBytes = 64 * 1024;
// What a server may send before its handshake is done: a few certificates.
constexpr size_t kMaxHandshakeBytes = 256 * 1024;

class WinChannel : public SmtpChannel {
public:
    WinChannel();
    ~WinChannel() override;

    // Resolves server and connects to port; false when neither works.
    bool Connect(const std::string& server, int port);
    // Our own address as an address literal for EHLO ("[127.0.0.1]").
    std::string LocalName() const;

    using SmtpChannel::Send;
    bool Send(const char* data, size_t size) override;
    bool Upload(const std::string& bytes) override;
    bool Receive(std::string& bytes) override;
    TlsResult StartTls() override;
    std::string FailureText() override { return failure_; }

private:
    bool SendRaw(const char* data, size_t size);
    bool ReceiveRaw(std::string& bytes);  // appends what one recv gives
    bool InTime();  // false, with the reason, once the reply or the call is out of time
    bool WaitFor(bool write, DWORD deadline);
    void TimedOut(DWORD deadline);
    bool Handshake();
    bool VerifyServerCertificate();
    void EndTls();

    SOCKET socket_ = INVALID_SOCKET;
    std::string server_;
    DWORD deadline_ = 0;      // tick count by which the next reply must be in
    DWORD callDeadline_ = 0;  // by which the call must be done
    bool uploading_ = false;  // the message itself is going out
    DWORD uploadStart_ = 0;
    DWORD callDeadlineBeforeUpload_ = 0;
    std::string failure_;
    bool timedOut_ = false;  // the last wait for the server ran out

    bool tls_ = false;
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    CredHandle credentials_;
    CtxtHandle context_;
    SecPkgContext_StreamSizes sizes_;
    std::string cipherIn_;  // received TLS records not yet decrypted
};
