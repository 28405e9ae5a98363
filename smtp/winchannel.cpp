/*
 * Carries one SMTP call's bytes over a non-blocking Winsock TCP connection, with optional Schannel
 * TLS on the same socket. Connect resolves the server and opens the socket. StartTls then runs the
 * handshake and checks the certificate, after which Send and Receive encrypt and decrypt through
 * SendRaw and ReceiveRaw. Every wait is bounded twice. deadline_ limits one reply and is renewed
 * on connect, around the handshake and after each send. callDeadline_ is set at construction,
 * limits the whole call, and moves only while Upload's bytes flow. Failures leave a text in
 * failure_, and timedOut_ tells StartTls whether its handshake timed out.
 */
#include "smtp/winchannel.h"

#include <schannel.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace {

const char kNoAnswer[] = "The mail server did not answer in time";
const char kTooSlow[] = "The mail server was too slow; the message was not sent";
const char kClosed[] = "The mail server closed the connection";
const char kBroken[] = "The connection to the mail server failed";

// Tick counts wrap after 49 days; the signed difference does not care.
LONG MsLeft(DWORD deadline)
{
    // With a deadline of 5 just after the wrap and the clock at 0xFFFFFFF0, the difference is 21,
    // which is still positive.
    return static_cast<LONG>(deadline - GetTickCount());
}

// The deadline that comes first.
DWORD Earlier(DWORD a, DWORD b)
{
    // With a = 10 and b = 0xFFFFFFF0, a - b is 26 as a signed value, so b is the earlier deadline.
    return static_cast<LONG>(a - b) < 0 ? a : b;
}

// Waits until the socket can be read (or written) or the deadline passes.
bool WaitForSocket(SOCKET s, bool write, DWORD deadline)
{
    for (;;) {
        LONG left = MsLeft(deadline);
        if (left <= 0)
            return false;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        timeval wait = {left / 1000, (left % 1000) * 1000};
        // Winsock ignores the first argument. A time-out returns 0, and the next pass of the loop
        // then finds the deadline gone.
        int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
        if (n < 0)
            return false;
        // A socket reported only in the failure set, as a refused connect is, gives false.
        if (n > 0)
            return FD_ISSET(s, &ready) != 0;
    }
}

}  // namespace

// The call bound starts when the channel is built, so name lookup and connecting count against it.
WinChannel::WinChannel() : callDeadline_(GetTickCount() + kCallTimeoutMs)
{
    std::memset(&credentials_, 0, sizeof credentials_);
    std::memset(&context_, 0, sizeof context_);
    std::memset(&sizes_, 0, sizeof sizes_);
}

WinChannel::~WinChannel()
{
    EndTls();
    if (socket_ != INVALID_SOCKET)
        closesocket(socket_);
}

void WinChannel::EndTls()
{
    if (haveContext_)
        DeleteSecurityContext(&context_);
    if (haveCredentials_)
        FreeCredentialsHandle(&credentials_);
    // The flags are cleared so that a second call, such as the destructor's after a failed
    // StartTls, frees nothing twice.
    haveContext_ = haveCredentials_ = tls_ = false;
}

bool WinChannel::Connect(const std::string& server, int port)
{
    server_ = server;
    std::vector<in_addr> addresses;
    in_addr numeric;
    numeric.s_addr = inet_addr(server.c_str());
    // A dotted numeric address is used as it is; any other name goes to the resolver.
    if (numeric.s_addr != INADDR_NONE) {
        addresses.push_back(numeric);
    } else {
        hostent* host = gethostbyname(server.c_str());
        // Only IPv4 results with four-byte addresses are used; anything else fails the connect.
        if (!host || host->h_addrtype != AF_INET || host->h_length != sizeof(in_addr))
            return false;
        for (char** a = host->h_addr_list; *a; ++a) {
            in_addr address;
            std::memcpy(&address, *a, sizeof address);
            addresses.push_back(address);
        }
    }

    // One connect deadline is shared by all the addresses and is capped by the call bound.
    DWORD deadline = GetTickCount() + kConnectTimeoutMs;
    for (const in_addr& address : addresses) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET)
            return false;
        u_long nonBlocking = 1;
        // The socket is non-blocking from here on, so connect returns WSAEWOULDBLOCK, and every
        // later send and recv must handle that too.
        ioctlsocket(s, FIONBIO, &nonBlocking);
        sockaddr_in to;
        std::memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        // A port passed sign-extended from 16 bits comes back whole: -25536 becomes 40000.
        to.sin_port = htons(static_cast<u_short>(port));
        to.sin_addr = address;
        bool connected = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        if (!connected && WSAGetLastError() == WSAEWOULDBLOCK &&
            WaitForSocket(s, true, Earlier(deadline, callDeadline_))) {
            int error = 0;
            int size = sizeof error;
            // A socket that turns writable may still have failed to connect; SO_ERROR tells which.
            connected = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                        error == 0;
        }
        if (connected) {
            socket_ = s;
            // The server's greeting is due within one reply time from here.
            deadline_ = GetTickCount() + kReplyTimeoutMs;
            return true;
        }
        closesocket(s);
        // Once the deadline is gone, the remaining addresses are not tried.
        if (MsLeft(Earlier(deadline, callDeadline_)) <= 0)
            break;
    }
    return false;
}

std::string WinChannel::LocalName() const
{
    sockaddr_in local;
    int size = sizeof local;
    if (socket_ == INVALID_SOCKET || getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET)
        return "[127.0.0.1]";
    return std::string("[") + inet_ntoa(local.sin_addr) + "]";
}

void WinChannel::TimedOut(DWORD deadline)
{
    // The deadline passed in is the earlier of the two. Matching callDeadline_ means the whole
    // call ran out rather than one reply, and when both are equal the call's text is used.
    failure_ = deadline == callDeadline_ ? kTooSlow : kNoAnswer;
    timedOut_ = true;
}

bool WinChannel::InTime()
{
    // Checks both bounds without waiting; on a time-out, failure_ and timedOut_ are set.
    DWORD deadline = Earlier(deadline_, callDeadline_);
    if (MsLeft(deadline) > 0)
        return true;
    TimedOut(deadline);
    return false;
}

bool WinChannel::WaitFor(bool write, DWORD deadline)
{
    deadline = Earlier(deadline, callDeadline_);
    if (WaitForSocket(socket_, write, deadline))
        return true;
    // Time still left means select failed or the socket reported an error, which is a broken
    // connection, not a time-out.
    if (MsLeft(deadline) > 0) {
        failure_ = kBroken;
        return false;
    }
    TimedOut(deadline);
    return false;
}

bool WinChannel::SendRaw(const char* data, size_t size)
{
    while (size > 0) {
        // At most 64 KiB go per send call, so 150000 bytes go as 65536, 65536 and 18928 if each
        // chunk is fully taken.
        int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
        int n = send(socket_, data, chunk, 0);
        // During an upload the call bound moves with the progress: a bound of T becomes T + 12000
        // twelve seconds in, so only time without progress counts.
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            // The message's own bytes are moving: their time is not the server's delay.
            if (uploading_)
                callDeadline_ = callDeadlineBeforeUpload_ + (GetTickCount() - uploadStart_);
            continue;
        }
        // Each stall gets a fresh reply time, still capped by the call bound that the progress
        // above keeps moving.
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            // A server that stops taking data gets as long as one reply would.
            if (WaitFor(true, GetTickCount() + kReplyTimeoutMs))
                continue;
            return false;
        }
        failure_ = kBroken;
        return false;
    }
    return true;
}

bool WinChannel::ReceiveRaw(std::string& bytes)
{
    for (;;) {
        // Checked before every read: a server that keeps sending without ever
        // completing a reply is out of time as much as a silent one.
        if (!InTime())
            return false;
        char buffer[16384];
        int n = recv(socket_, buffer, sizeof buffer, 0);
        if (n > 0) {
            // Appends rather than replaces, so handshake input and undecrypted records build up
            // across calls. Whatever one recv gives is returned, not a whole reply.
            bytes.append(buffer, static_cast<size_t>(n));
            return true;
        }
        // Zero from recv means the server closed its end.
        if (n == 0) {
            failure_ = kClosed;
            return false;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            failure_ = kBroken;
            return false;
        }
        // Waits against the reply deadline, which WaitFor caps by the call bound.
        if (!WaitFor(false, deadline_))
            return false;
    }
}

bool WinChannel::Upload(const std::string& bytes)
{
    // Left to itself the system may take megabytes into its own buffer at
    // once, and their slow way out would then count against the reply. With
    // a small buffer the upload's time is seen here, where it is allowed for.
    int buffer = kUploadBufferBytes;
    setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    uploading_ = true;
    uploadStart_ = GetTickCount();
    callDeadlineBeforeUpload_ = callDeadline_;
    // Goes through Send, so under TLS the records are encrypted first and uploading_ still covers
    // each SendRaw.
    bool sent = Send(bytes.data(), bytes.size());
    uploading_ = false;
    return sent;
}

bool WinChannel::Send(const char* data, size_t size)
{
    if (!tls_) {
        if (!SendRaw(data, size))
            return false;
        // The reply deadline restarts only after the last byte is out, since the server's answer
        // is due from then.
        deadline_ = GetTickCount() + kReplyTimeoutMs;
        return true;
    }
    std::vector<char> record;
    bool sent = true;
    size_t offset = 0;
    while (sent && offset < size) {
        size_t n = size - offset;
        // A record holds at most cbMaximumMessage bytes; with 16384, 40000 bytes go as 16384,
        // 16384 and 7232.
        if (n > sizes_.cbMaximumMessage)
            n = sizes_.cbMaximumMessage;
        record.assign(sizes_.cbHeader + n + sizes_.cbTrailer, 0);
        std::memcpy(&record[sizes_.cbHeader], data + offset, n);
        SecBuffer parts[4];
        parts[0] = {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, &record[0]};
        parts[1] = {static_cast<unsigned long>(n), SECBUFFER_DATA, &record[sizes_.cbHeader]};
        parts[2] = {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, &record[sizes_.cbHeader + n]};
        parts[3] = {0, SECBUFFER_EMPTY, nullptr};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, parts};
        if (EncryptMessage(&context_, 0, &desc, 0) != SEC_E_OK) {
            failure_ = kBroken;
            sent = false;
        } else {
            // The sizes are read back after EncryptMessage, which may have made the trailer
            // shorter than cbTrailer.
            sent = SendRaw(&record[0], parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer);
        }
        // After a failure the loop stops, because sent is false.
        offset += n;
    }
    // The plain text may be a login; a record that was not encrypted still holds it.
    if (!record.empty())
        SecureZeroMemory(&record[0], record.size());
    if (sent)
        deadline_ = GetTickCount() + kReplyTimeoutMs;
    return sent;
}

bool WinChannel::Receive(std::string& bytes)
{
    if (!tls_)
        return ReceiveRaw(bytes);
    for (;;) {
        if (!InTime())
            return false;
        // cipherIn_ holds ciphertext not yet decrypted, including any left over from the
        // handshake.
        if (!cipherIn_.empty()) {
            SecBuffer parts[4];
            parts[0] = {static_cast<unsigned long>(cipherIn_.size()), SECBUFFER_DATA, &cipherIn_[0]};
            for (int i = 1; i < 4; ++i)
                parts[i] = {0, SECBUFFER_EMPTY, nullptr};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, parts};
            // DecryptMessage works in place on cipherIn_. The plain text comes back in a DATA
            // part, and the bytes of a following record in an EXTRA part.
            SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
            if (status == SEC_E_OK) {
                size_t before = bytes.size();
                unsigned long extra = 0;
                for (int i = 0; i < 4; ++i) {
                    if (parts[i].BufferType == SECBUFFER_DATA && parts[i].pvBuffer)
                        bytes.append(static_cast<char*>(parts[i].pvBuffer), parts[i].cbBuffer);
                    else if (parts[i].BufferType == SECBUFFER_EXTRA)
                        extra = parts[i].cbBuffer;
                }
                // Only the EXTRA tail is kept: of 600 buffered bytes with 100 extra, the last 100
                // stay for the next round.
                cipherIn_ = extra ? cipherIn_.substr(cipherIn_.size() - extra) : std::string();
                if (bytes.size() > before)
                    return true;
                // This record held no plain text, so the next one is decrypted or read.
                continue;
            }
            // The server has ended TLS.
            if (status == SEC_I_CONTEXT_EXPIRED) {
                failure_ = kClosed;
                return false;
            }
            // INCOMPLETE_MESSAGE falls through to read more ciphertext onto cipherIn_; any other
            // status means a broken connection.
            if (status != SEC_E_INCOMPLETE_MESSAGE) {
                failure_ = kBroken;
                return false;
            }
        }
        if (!ReceiveRaw(cipherIn_))
            return false;
    }
}

SmtpChannel::TlsResult WinChannel::StartTls()
{
    // The handshake gets one reply time in all. timedOut_ is reset so that only a time-out in this
    // handshake yields kTlsNoAnswer.
    deadline_ = GetTickCount() + kReplyTimeoutMs;
    timedOut_ = false;
    // A zero maximum record size is refused because Send could then never advance through the
    // data.
    if (!Handshake() || !VerifyServerCertificate() ||
        QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK ||
        sizes_.cbMaximumMessage == 0) {
        EndTls();
        return timedOut_ ? kTlsNoAnswer : kTlsFailed;
    }
    tls_ = true;
    // A fresh reply time starts for the first reply over TLS.
    deadline_ = GetTickCount() + kReplyTimeoutMs;
    return kTlsOk;
}

bool WinChannel::Handshake()
{
    SCHANNEL_CRED schannel;
    std::memset(&schannel, 0, sizeof schannel);
    schannel.dwVersion = SCHANNEL_CRED_VERSION;
    // The certificate is checked below, by us, with the host name; Schannel
    // alone would not refuse a wrong one on every Windows version.
    schannel.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    // Windows 7 offers only TLS 1.0 unless TLS 1.1 and 1.2 are asked for by
    // name; a system that knows neither (XP) is asked for its defaults.
    schannel.grbitEnabledProtocols = SP_PROT_TLS1_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT;
    TimeStamp expiry;
    SECURITY_STATUS acquired = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A),
                                                         SECPKG_CRED_OUTBOUND, nullptr, &schannel, nullptr,
                                                         nullptr, &credentials_, &expiry);
    if (acquired != SEC_E_OK) {
        schannel.grbitEnabledProtocols = 0;
        acquired = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                             nullptr, &schannel, nullptr, nullptr, &credentials_, &expiry);
    }
    if (acquired != SEC_E_OK)
        return false;
    haveCredentials_ = true;

    // ALLOCATE_MEMORY has Schannel allocate each output token, which is why tokens are released
    // with FreeContextBuffer. MANUAL_CRED_VALIDATION matches the credential flag.
    const unsigned long wanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                 ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                 ISC_REQ_MANUAL_CRED_VALIDATION;
    // A writable NUL-terminated copy of the host name, because the call takes it as non-const. It
    // is also the name offered to the server.
    std::vector<char> name(server_.begin(), server_.end());
    name.push_back('\0');
    std::string in;
    bool first = true;
    bool needInput = false;
    size_t received = 0;
    // Bounded by the reply deadline and by what a server may send, however
    // small the pieces it arrives in.
    for (;;) {
        if (!InTime())
            return false;
        if (needInput) {
            size_t before = in.size();
            if (!ReceiveRaw(in))
                return false;
            // Every handshake byte read is counted, so a server that trickles data without end
            // still reaches kMaxHandshakeBytes.
            received += in.size() - before;
            if (received > kMaxHandshakeBytes)
                return false;
        }
        // A server that answers in plain text (an SMTP greeting) is not
        // speaking TLS; no need to wait for a record that never comes.
        if (!in.empty() && (in[0] < 0x14 || in[0] > 0x18))
            return false;
        SecBuffer inParts[2];
        inParts[0] = {static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.empty() ? nullptr : &in[0]};
        inParts[1] = {0, SECBUFFER_EMPTY, nullptr};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, inParts};
        SecBuffer outPart = {0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &outPart};
        unsigned long got = 0;
        // The first call has no context and no input, and it produces the client's opening
        // message.
        SECURITY_STATUS status =
            InitializeSecurityContextA(&credentials_, first ? nullptr : &context_, &name[0], wanted, 0, 0,
                                       first ? nullptr : &inDesc, 0, &context_, &outDesc, &got, &expiry);
        // Once the first call has succeeded a context exists, and EndTls must delete it.
        if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK))
            haveContext_ = true;
        first = false;
        // There is too little input for a whole record, so in is kept and more is appended to it.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needInput = true;
            continue;
        }
        if (outPart.pvBuffer) {
            // Any token is sent before the status is acted on, since even the final step may carry
            // one.
            bool sent = outPart.cbBuffer == 0 || SendRaw(static_cast<char*>(outPart.pvBuffer), outPart.cbBuffer);
            FreeContextBuffer(outPart.pvBuffer);
            if (!sent)
                return false;
        }
        std::string extra;
        // EXTRA means the tail of in belongs to the next message; its size is checked against in
        // before it is used.
        if (inParts[1].BufferType == SECBUFFER_EXTRA && inParts[1].cbBuffer <= in.size())
            extra = in.substr(in.size() - inParts[1].cbBuffer);
        if (status == SEC_E_OK) {
            // Bytes past the finished handshake are already records, so they are passed on to
            // Receive.
            cipherIn_ = extra;
            return true;
        }
        if (status == SEC_I_CONTINUE_NEEDED) {
            in = extra;
            // Leftover input is fed back without reading; only an empty remainder makes the loop
            // read more.
            needInput = in.empty();
            continue;
        }
        // No client certificate: go on without one.
        if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
            // The call is repeated with the same input, without reading.
            needInput = false;
            continue;
        }
        return false;
    }
}

bool WinChannel::VerifyServerCertificate()
{
    PCCERT_CONTEXT certificate = nullptr;
    // The server's certificate as Schannel received it, which manual validation leaves to this
    // code.
    if (QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
        !certificate)
        return false;

    bool trusted = false;
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara;
    std::memset(&chainPara, 0, sizeof chainPara);
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The chain is built with the certificate's own store, so intermediates the server sent are
    // used, and it must allow server authentication.
    if (CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr,
                                &chain) &&
        chain) {
        // The host name is widened with the ANSI code page; if that fails, the name checked is
        // empty.
        int wideLength = MultiByteToWideChar(CP_ACP, 0, server_.c_str(), -1, nullptr, 0);
        std::vector<wchar_t> wideName(wideLength > 0 ? wideLength : 1, L'\0');
        if (wideLength > 0)
            MultiByteToWideChar(CP_ACP, 0, server_.c_str(), -1, &wideName[0], wideLength);

        HTTPSPolicyCallbackData https;
        std::memset(&https, 0, sizeof https);
        https.cbStruct = sizeof https;
        https.dwAuthType = AUTHTYPE_SERVER;
        https.pwszServerName = &wideName[0];
        CERT_CHAIN_POLICY_PARA policyPara;
        std::memset(&policyPara, 0, sizeof policyPara);
        policyPara.cbSize = sizeof policyPara;
        policyPara.pvExtraPolicyPara = &https;
        CERT_CHAIN_POLICY_STATUS policyStatus;
        std::memset(&policyStatus, 0, sizeof policyStatus);
        policyStatus.cbSize = sizeof policyStatus;
        // The chain's own verdict counts too, every error of it: the SSL policy
        // of some systems passes an issuer without CA rights or a name outside
        // an intermediate's constraints. Revocation is not checked, so its
        // status is unknown and says nothing.
        const DWORD revocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
        // Both must pass: the SSL policy, which matches the name through the HTTPS data, and the
        // chain's own error bits.
        trusted = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policyStatus) &&
                  policyStatus.dwError == 0 && (chain->TrustStatus.dwErrorStatus & ~revocationUnknown) == 0;
        CertFreeCertificateChain(chain);
    }
    // The certificate context from QueryContextAttributesA is released on every path past the
    // first check.
    CertFreeCertificateContext(certificate);
    return trusted;
}
