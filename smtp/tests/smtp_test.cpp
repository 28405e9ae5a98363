// QuillmarkSMTP32.dll against real SMTP servers on 127.0.0.1, called the way
// the support library's Email calls it: loaded by name, QSMTP_Email looked up,
// the message buffer holding the text and 10 bytes more.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "importhook.h"
#include "process.h"

namespace {

// Same signature as the library export: buffer, server, user, password, security setting, port.
typedef int(WINAPI* EmailProc)(char*, const char*, const char*, const char*, int, int);

// Status texts as they are left in the buffer after a failed call, each with its "Error: " prefix.
const char kNoServer[] = "Error: Unable to determine remote server";
const char kSsl[] = "Error: SSL problem";
const char kLogin[] = "Error: Bad login or password";
const char kNoAnswer[] = "Error: The mail server did not answer in time";
const char kTooSlow[] = "Error: The mail server was too slow; the message was not sent";

// Ports of the test servers come from QUILL_SMTP_<name>, and an unset variable gives port 0.
int Port(const char* name)
{
    std::string variable = std::string("QUILL_SMTP_") + name;
    const char* value = std::getenv(variable.c_str());
    return value ? std::atoi(value) : 0;
}

// The named test server's delivery is read from <server>.txt in the QUILL_SMTP_DIR folder, given
// as a Windows path.
std::string DeliveryPath(const char* server)
{
    const char* folder = std::getenv("QUILL_SMTP_DIR");
    return WinPath(std::string(folder ? folder : "/nonexistent") + "/" + server + ".txt");
}

// The server's log, which the chain tests read to see whether anything arrived inside TLS.
std::string LogPath(const char* server)
{
    const char* folder = std::getenv("QUILL_SMTP_DIR");
    return WinPath(std::string(folder ? folder : "/nonexistent") + "/" + server + ".log");
}

// What one call gave back: the return value, the status text left in the buffer, and the real
// milliseconds the call took.
struct Outcome {
    int result;
    std::string status;
    DWORD ms;
};

// Makes time pass faster for the library, so that its limits can be tested
// in a fraction of their real length: its tick count runs factor times as
// fast and its waits for the socket are that much shorter.
class FastClock {
public:
    FastClock(HMODULE library, DWORD factor)
        : ticks_("kernel32.dll", "GetTickCount", reinterpret_cast<const void*>(&Ticks), library),
          select_("ws2_32.dll", "select", reinterpret_cast<const void*>(&Select), library)
    {
        factor_ = factor;
        // The origin is the moment from which library time starts running faster, so the library's
        // ticks continue from the real count without a jump.
        origin_ = GetTickCount();
        EXPECT_TRUE(ticks_.Installed() && select_.Installed());
    }

    // Real milliseconds as the library saw them.
    static DWORD Scaled(DWORD ms) { return ms * factor_; }

private:
    // With factor 10, two real seconds after construction read as twenty.
    static DWORD WINAPI Ticks() { return origin_ + (GetTickCount() - origin_) * factor_; }
    static int WINAPI Select(int n, fd_set* read, fd_set* write, fd_set* failed, const timeval* wait)
    {
        if (!wait)
            return select(n, read, write, failed, nullptr);
        // The wait is rounded up so that a short one never shrinks to zero. At factor 10, 15000 ms
        // becomes 1500 ms, that is {1, 500000}, and 5 ms becomes 1 ms. A null wait still blocks as
        // before.
        long ms = (wait->tv_sec * 1000L + wait->tv_usec / 1000 + factor_ - 1) / factor_;
        timeval shorter = {ms / 1000, (ms % 1000) * 1000};
        return select(n, read, write, failed, &shorter);
    }

    ImportHook ticks_;
    ImportHook select_;
    // These are static because the hook functions are plain function pointers with no object, so
    // every FastClock shares one factor and one origin.
    static DWORD factor_;
    static DWORD origin_;
};

DWORD FastClock::factor_ = 1;
DWORD FastClock::origin_ = 0;

class SmtpLibrary : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = LoadLibraryA(QUILLMARK_SMTP_DLL);
        ASSERT_NE(nullptr, module_);
        email_ = reinterpret_cast<EmailProc>(GetProcAddress(module_, "QSMTP_Email"));
        ASSERT_NE(nullptr, email_);

        // The test authority becomes a trusted root of this prefix while the tests run.
        const char* ca = std::getenv("QUILL_SMTP_CA");
        std::string der;
        ASSERT_TRUE(ca && ReadWholeFile(WinPath(ca), der)) << "run beside smtpserver.py";
        HCERTSTORE root = OpenRootStore();
        ASSERT_NE(nullptr, root);
        // REPLACE_EXISTING lets a certificate already in the store be overwritten. The returned
        // context is kept so that teardown can find and remove the same certificate.
        ASSERT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()),
                                                     CERT_STORE_ADD_REPLACE_EXISTING, &authority_));
        CertCloseStore(root, 0);
    }

    // The local machine's Root store through its registry key: Wine 8 keeps
    // what is added through the "ROOT" system store in memory only, and
    // chains are built from the registry.
    static HCERTSTORE OpenRootStore()
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\SystemCertificates\\Root", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return nullptr;
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key);
        RegCloseKey(key);
        return store;
    }

    static void TearDownTestSuite()
    {
        HCERTSTORE root = OpenRootStore();
        // CERT_FIND_EXISTING looks up the certificate equal to the one added. Deleting it through
        // the store also frees the context that was found.
        PCCERT_CONTEXT added = root && authority_ ? CertFindCertificateInStore(root, X509_ASN_ENCODING, 0,
                                                                               CERT_FIND_EXISTING, authority_, nullptr)
                                                  : nullptr;
        if (added)
            CertDeleteCertificateFromStore(added);
        if (root)
            CertCloseStore(root, 0);
        if (authority_)
            CertFreeCertificateContext(authority_);
        authority_ = nullptr;
        if (module_)
            FreeLibrary(module_);
    }

    // Calls the library with the message in a buffer of its length + 10
    // bytes, fenced by guard bytes that must stay untouched.
    static Outcome Send(const std::string& message, const char* server, int port, int security,
                        const char* user = "", const char* password = "")
    {
        // There are 32 guard bytes on each side. Every byte outside the message starts as 0xA5, so
        // any write past the given capacity shows.
        const size_t guard = 32;
        const size_t capacity = message.size() + 10;
        std::vector<char> buffer(guard + capacity + guard, '\xA5');
        // The message is copied with its NUL, and the rest of the capacity keeps the guard value
        // rather than zeros.
        std::memcpy(&buffer[guard], message.c_str(), message.size() + 1);
        DWORD start = GetTickCount();
        int result = email_(&buffer[guard], server, user, password, security, port);
        Outcome outcome;
        outcome.ms = GetTickCount() - start;
        outcome.result = result;
        for (size_t i = 0; i < guard; ++i) {
            EXPECT_EQ('\xA5', buffer[i]) << "guard byte before the buffer, " << i;
            EXPECT_EQ('\xA5', buffer[guard + capacity + i]) << "guard byte after the buffer, " << i;
        }
        const char* status = &buffer[guard];
        // The status must end with a NUL inside the capacity. If it does not, it is kept cut at
        // the capacity so that the check can report it.
        const void* end = std::memchr(status, '\0', capacity);
        EXPECT_NE(nullptr, end) << "status without its NUL inside the buffer";
        outcome.status = end ? std::string(status) : std::string(status, capacity);
        return outcome;
    }

    // Reading and then deleting the file means each case sees only what it delivered. Calls made
    // before a case clear what earlier ones left.
    static std::string TakeDelivery(const char* server)
    {
        std::string text;
        ReadWholeFile(DeliveryPath(server), text);
        DeleteFileA(DeliveryPath(server).c_str());
        return text;
    }

    static HMODULE module_;
    static EmailProc email_;
    static PCCERT_CONTEXT authority_;
};

HMODULE SmtpLibrary::module_ = nullptr;
EmailProc SmtpLibrary::email_ = nullptr;
PCCERT_CONTEXT SmtpLibrary::authority_ = nullptr;

// The Bcc header, the quoted comma in a display name and the lines of dots exercise address
// parsing and dot handling.
const char kMessage[] =
    "From: \"Ann Accounts\" <ann@example.com>\r\n"
    "To: \"Smith, Bob\" <bob@example.com>, carl@example.com\r\n"
    "Cc: Dee <dee@example.com>\r\n"
    "Bcc: Eve <eve@example.com>\r\n"
    "Subject: Invoice 1042\r\n"
    "\r\n"
    "Dear Bob,\r\n"
    ".\r\n"
    ".. and a line that starts with dots\r\n"
    "Ann\r\n";

// The delivery file expected from the test server: envelope lines, an optional AUTH line in %s, a
// blank line, then the data. Every header except Bcc arrives, and the dot lines arrive as written.
const char kReceived[] =
    "MAIL FROM:<ann@example.com>\n"
    "RCPT TO:<bob@example.com>\n"
    "RCPT TO:<carl@example.com>\n"
    "RCPT TO:<dee@example.com>\n"
    "RCPT TO:<eve@example.com>\n"
    "%s\n"
    "From: \"Ann Accounts\" <ann@example.com>\r\n"
    "To: \"Smith, Bob\" <bob@example.com>, carl@example.com\r\n"
    "Cc: Dee <dee@example.com>\r\n"
    "Subject: Invoice 1042\r\n"
    "\r\n"
    "Dear Bob,\r\n"
    ".\r\n"
    ".. and a line that starts with dots\r\n"
    "Ann\r\n";

std::string Received(const char* authLine)
{
    char text[1024];
    // With an empty auth line the %s line stays empty, so the envelope part always ends in "\n\n".
    snprintf(text, sizeof text, kReceived, authLine);
    return text;
}

TEST_F(SmtpLibrary, EveryRecipientGetsTheMessageOverPlainStartTlsAndImplicitTls)
{
    struct Case {
        const char* server;
        const char* port;
        int security;
    } cases[] = {{"plain", "PLAIN", 0}, {"starttls", "STARTTLS", 1}, {"implicit", "IMPLICIT", 2}};
    for (const Case& c : cases) {
        TakeDelivery(c.server);
        // As Email passes it: 16 signed bits, sign-extended (ports above 32767 arrive negative).
        Outcome sent = Send(kMessage, "localhost", static_cast<short>(Port(c.port)), c.security);
        EXPECT_NE(0, sent.result) << c.server << ": " << sent.status;
        // The whole 43-character acceptance text fits, since this message leaves far more than ten
        // bytes of room.
        EXPECT_EQ("Email sent: 250 2.0.0 Accepted for delivery", sent.status) << c.server;
        EXPECT_EQ(Received(""), TakeDelivery(c.server)) << c.server;
    }
}

TEST_F(SmtpLibrary, LoginWithPlainOrLoginAndOnlyWhereTheServerOffersIt)
{
    struct Case {
        const char* server;
        const char* port;
        int security;
        const char* password;
        int result;
        const char* status;  // or null for the server's acceptance
        const char* authLine;
    } cases[] = {
        {"starttls", "STARTTLS", 1, "s3cret", 1, nullptr, "AUTH PLAIN alice\n"},
        {"starttls_login", "STARTTLS_LOGIN", 1, "s3cret", 1, nullptr, "AUTH LOGIN alice\n"},
        {"implicit", "IMPLICIT", 2, "s3cret", 1, nullptr, "AUTH PLAIN alice\n"},
        {"plain_auth", "PLAIN_AUTH", 0, "s3cret", 1, nullptr, "AUTH PLAIN alice\n"},
        {"plain", "PLAIN", 0, "s3cret", 1, nullptr, ""},  // no AUTH offered: none sent
        {"starttls", "STARTTLS", 1, "wrong", 0, kLogin, nullptr},
        {"starttls_login", "STARTTLS_LOGIN", 1, "wrong", 0, kLogin, nullptr},
        {"plain_auth", "PLAIN_AUTH", 0, "", 0, kLogin, nullptr},
    };
    // Every case logs in as alice; only the password and what the server offers vary.
    for (const Case& c : cases) {
        TakeDelivery(c.server);
        Outcome sent = Send(kMessage, "localhost", Port(c.port), c.security, "alice", c.password);
        std::string label = std::string(c.server) + " with " + c.password;
        EXPECT_EQ(c.result, sent.result) << label << ": " << sent.status;
        if (c.status) {
            EXPECT_EQ(c.status, sent.status) << label;
        }
        std::string delivery = TakeDelivery(c.server);
        // A refused login must leave no delivery at all.
        if (c.authLine)
            EXPECT_EQ(Received(c.authLine), delivery) << label;
        else
            EXPECT_EQ("", delivery) << label;
    }
}

TEST_F(SmtpLibrary, NoServerAndCertificateFailuresGiveTheirStatusTexts)
{
    struct Case {
        const char* label;
        const char* server;
        const char* port;
        int security;
        const char* status;
    } cases[] = {
        {"unresolvable name", "no-such-host.invalid", "PLAIN", 0, kNoServer},
        {"closed port", "localhost", "CLOSED", 0, kNoServer},
        {"closed port under TLS", "localhost", "CLOSED", 2, kNoServer},
        {"empty server name", "", "PLAIN", 0, kNoServer},
        {"untrusted authority", "localhost", "IMPLICIT_UNTRUSTED", 2, kSsl},
        {"certificate for another host", "localhost", "IMPLICIT_OTHER", 2, kSsl},
        {"host name that is not in the certificate", "127.0.0.1", "IMPLICIT", 2, kSsl},
        {"expired certificate", "localhost", "IMPLICIT_EXPIRED", 2, kSsl},
        {"STARTTLS not offered", "localhost", "PLAIN", 1, kSsl},
        {"TLS spoken to a plain server", "localhost", "PLAIN", 2, kSsl},
        {"unknown security setting", "localhost", "PLAIN", 3, "Error: Unknown security setting 3"},
    };
    for (const Case& c : cases) {
        Outcome sent = Send(kMessage, c.server, Port(c.port), c.security, "alice", "s3cret");
        EXPECT_EQ(0, sent.result) << c.label;
        EXPECT_EQ(c.status, sent.status) << c.label;
        // Each failure must come well before ten seconds, so none of them waits out a reply
        // deadline.
        EXPECT_GT(10000u, sent.ms) << c.label;
    }
    // The cases that reached the plain server must not have delivered anything.
    EXPECT_EQ("", TakeDelivery("plain"));
}

TEST_F(SmtpLibrary, AServerThatNeverAnswersEndsTheCallInTime)
{
    // Once in real time, the other ways in on a fast clock.
    Outcome sent = Send(kMessage, "localhost", Port("SILENT"), 0);
    // In real time the call ends between 14 and 20 seconds, which brackets the reply limit.
    EXPECT_EQ(0, sent.result);
    EXPECT_EQ(kNoAnswer, sent.status);
    EXPECT_LE(14000u, sent.ms);
    EXPECT_GT(20000u, sent.ms);

    // For STARTTLS and implicit TLS the library runs on a ten-times clock, so the same bracket is
    // checked on scaled time.
    FastClock clock(module_, 10);
    for (int security : {1, 2}) {
        sent = Send(kMessage, "localhost", Port("SILENT"), security);
        EXPECT_EQ(0, sent.result) << security;
        EXPECT_EQ(kNoAnswer, sent.status) << security;
        EXPECT_LE(14000u, FastClock::Scaled(sent.ms)) << security;
        EXPECT_GT(20000u, FastClock::Scaled(sent.ms)) << security;
    }
}

// Each step of the slow server comes 7 s late (on the fast clock): no single
// reply is out of time, but greeting, EHLO, MAIL and the first RCPT together are.
TEST_F(SmtpLibrary, AServerSlowAtEveryStepEndsTheCallWithinItsBound)
{
    const char* delay = std::getenv("QUILL_SMTP_SLOW_MS");
    ASSERT_NE(nullptr, delay);
    // The factor makes each server delay read as 7 s to the library; for example, a delay of 700
    // ms gives factor 10.
    FastClock clock(module_, 7000 / std::atoi(delay));
    Outcome sent = Send(kMessage, "localhost", Port("SLOW"), 0);
    EXPECT_EQ(0, sent.result);
    EXPECT_EQ(kTooSlow, sent.status);
    // The call must end between 24 and 27 s on the library's clock, before the fourth 7 s step at
    // 28 s could complete.
    EXPECT_LE(24000u, FastClock::Scaled(sent.ms));
    EXPECT_GT(27000u, FastClock::Scaled(sent.ms));
    // A call cut off this way delivers nothing.
    EXPECT_EQ("", TakeDelivery("slow"));
}

// A TLS server that sends line after line of a reply it never completes.
TEST_F(SmtpLibrary, AReplyThatNeverCompletesEndsAtTheReplyDeadline)
{
    FastClock clock(module_, 10);
    Outcome sent = Send(kMessage, "localhost", Port("BUSY"), 2);
    EXPECT_EQ(0, sent.result);
    EXPECT_EQ(kNoAnswer, sent.status);
    EXPECT_LE(14000u, FastClock::Scaled(sent.ms));
    // This bracket ends at 18 s, tighter than in the silent case, so the stream of partial lines
    // must not extend the reply deadline.
    EXPECT_GT(18000u, FastClock::Scaled(sent.ms));
}

TEST_F(SmtpLibrary, AMessageGoesWholeWhileTheServerKeepsReadingItAndNotWhenItStops)
{
    std::string big = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: paced\r\n\r\n";
    // About 1.5 MiB of 70-character lines, cycling through the alphabet.
    for (int line = 0; big.size() < 1536 * 1024; ++line)
        big += std::string(70, static_cast<char>('a' + line % 26)) + "\r\n";
    FastClock clock(module_, 10);

    // About 5 s of upload at the server's pace, twice the call's bound on this clock.
    Outcome sent = Send(big, "localhost", Port("PACING"), 0);
    EXPECT_NE(0, sent.result) << sent.status;
    // The upload must take more than 1.5 times the call bound (37500 ms) on the library's clock,
    // which shows that upload time is not charged to that bound.
    EXPECT_LT(25000u * 1.5, FastClock::Scaled(sent.ms)) << "the upload was not slow enough to show anything";
    std::string delivery = TakeDelivery("pacing");
    // The envelope part ends in a blank line and the message uses CRLF, so the first "\n\n" marks
    // where the data starts.
    size_t data = delivery.find("\n\n");
    ASSERT_NE(std::string::npos, data);
    EXPECT_TRUE(delivery.substr(data + 2) == big) << "received " << delivery.size() - data - 2 << " of "
                                                  << big.size() << " bytes";

    sent = Send(big, "localhost", Port("STALLING"), 0);
    EXPECT_EQ(0, sent.result);
    EXPECT_EQ(kNoAnswer, sent.status);
    // A server that stops reading makes the call fail with the reply-time text before the call
    // bound is reached on the library's clock.
    EXPECT_GT(25000u, FastClock::Scaled(sent.ms));
}

TEST_F(SmtpLibrary, AHandshakeArrivingEightBytesAtATimeStillSends)
{
    TakeDelivery("trickle");
    // Implicit TLS with a login, so the eight-byte pieces cover the whole handshake and the first
    // encrypted replies.
    Outcome sent = Send(kMessage, "localhost", Port("TRICKLE"), 2, "alice", "s3cret");
    EXPECT_NE(0, sent.result) << sent.status;
    EXPECT_EQ(Received("AUTH PLAIN alice\n"), TakeDelivery("trickle"));
}

// How many copies of needle the process's writable memory holds, the stacks
// and the freed parts of the heaps included.
size_t CopiesInMemory(const char* needle, size_t size)
{
    size_t copies = 0;
    MEMORY_BASIC_INFORMATION region;
    // Walks the address space region by region, starting at address zero, until VirtualQuery
    // reports no more regions.
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        const DWORD writable = PAGE_READWRITE | PAGE_EXECUTE_READWRITE;
        // Only committed private memory that is writable and not a guard page is searched.
        // Constants in the module image are MEM_IMAGE, so they are never counted.
        if (region.State != MEM_COMMIT || region.Type != MEM_PRIVATE || !(region.Protect & writable) ||
            (region.Protect & PAGE_GUARD))
            continue;
        const char* p = static_cast<const char*>(region.BaseAddress);
        const char* end = p + region.RegionSize;
        while (end - p >= static_cast<ptrdiff_t>(size)) {
            // The scan limit leaves room for a whole needle after each candidate: with 100 bytes
            // left and a 16-byte needle, only the first 85 positions are searched.
            p = static_cast<const char*>(std::memchr(p, needle[0], end - p - size + 1));
            if (!p)
                break;
            if (std::memcmp(p, needle, size) == 0)
                ++copies;
            // Steps on by one byte so that overlapping copies are all counted.
            ++p;
        }
    }
    return copies;
}

// A password unlikely to appear anywhere else in memory, so each copy found comes from this test.
const char kUniquePassword[] = "Pw-9f3kQ7-unique";
const char kUniqueToken[] = "AGLggAOtITS3HXyuH6hISk35ctuamYP=";  // "\0alice\0" and the password in Base64

bool Holds(const void* block, size_t size, const char* needle)
{
    const char* p = static_cast<const char*>(block);
    size_t length = std::strlen(needle);
    for (size_t i = 0; i + length <= size; ++i)
        if (std::memcmp(p + i, needle, length) == 0)
            return true;
    return false;
}

// The library's heap blocks given back while still holding the password or the token.
int secretsFreed = 0;

void __cdecl CheckedFree(void* block)
{
    // _msize gives the size of the block as allocated, and all of it is searched before the block
    // is freed.
    if (block && (Holds(block, _msize(block), kUniquePassword) || Holds(block, _msize(block), kUniqueToken)))
        ++secretsFreed;
    free(block);
}

TEST_F(SmtpLibrary, NoCopyOfThePasswordOrTheLoginIsLeftInMemory)
{
    {
        // The search finds a copy that is there.
        std::vector<char> copy(kUniquePassword, kUniquePassword + sizeof kUniquePassword);
        // The vector's heap copy must be the single one found; the needle's length leaves out the
        // terminating NUL.
        EXPECT_EQ(1u, CopiesInMemory(kUniquePassword, sizeof kUniquePassword - 1));
        // SecureZeroMemory is not optimized away, so this copy cannot count in the searches after
        // the call.
        SecureZeroMemory(&copy[0], copy.size());
    }
    TakeDelivery("scripted");
    secretsFreed = 0;
    Outcome sent;
    {
        // The hook lives only within these braces, around the one call.
        ImportHook freeHook("msvcrt.dll", "free", reinterpret_cast<const void*>(&CheckedFree), module_);
        EXPECT_TRUE(freeHook.Installed());
        sent = Send(kMessage, "localhost", Port("SCRIPTED"), 0, "alice", kUniquePassword);
    }
    EXPECT_NE(0, sent.result) << sent.status;
    EXPECT_EQ(Received("AUTH PLAIN alice\n"), TakeDelivery("scripted"));
    // The library must wipe any buffer holding the password or its login token before freeing it.
    EXPECT_EQ(0, secretsFreed);
    // No other copy may remain either, whether in freed heap or in stale stack.
    EXPECT_EQ(0u, CopiesInMemory(kUniquePassword, sizeof kUniquePassword - 1));
    EXPECT_EQ(0u, CopiesInMemory(kUniqueToken, sizeof kUniqueToken - 1));
}

// Chains to the trusted authority that name the server, but with a flaw that
// only the chain's own status shows: nothing may go out inside such TLS.
TEST_F(SmtpLibrary, AChainWithAFlawedIssuerIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* server;
        const char* port;
        int result;
        const char* status;  // or null for the acceptance
    } cases[] = {
        {"chain_notca", "CHAIN_NOTCA", 0, kSsl},
        {"chain_constrained", "CHAIN_CONSTRAINED", 0, kSsl},
        {"chain_intermediate", "CHAIN_INTERMEDIATE", 1, nullptr},
    };
    for (const Case& c : cases) {
        TakeDelivery(c.server);
        Outcome sent = Send(kMessage, "localhost", Port(c.port), 2, "alice", "s3cret");
        EXPECT_EQ(c.result, sent.result) << c.server << ": " << sent.status;
        if (c.status) {
            EXPECT_EQ(c.status, sent.status) << c.server;
        }
        std::string log;
        // For a refused chain, an empty server log shows that the client sent nothing after the
        // handshake failed.
        ReadWholeFile(LogPath(c.server), log);
        // The intermediate chain has no flaw and must deliver as usual.
        if (c.result) {
            EXPECT_EQ(Received("AUTH PLAIN alice\n"), TakeDelivery(c.server)) << c.server;
        } else {
            EXPECT_EQ("", log) << c.server;
            EXPECT_EQ("", TakeDelivery(c.server)) << c.server;
        }
    }
}

TEST_F(SmtpLibrary, StatusIsCutToTheBufferAndAMegabyteGoesWhole)
{
    // 24 characters: room for 33 of the 43 of the acceptance text.
    const char shortMessage[] = "From: a@b.cc\nTo: d@e.ff\n";
    Outcome sent = Send(shortMessage, "localhost", Port("PLAIN"), 0);
    EXPECT_NE(0, sent.result);
    // The capacity is 24 + 10 = 34 bytes, so the status keeps 33 characters plus its NUL.
    EXPECT_EQ(std::string("Email sent: 250 2.0.0 Accepted for delivery").substr(0, sizeof shortMessage - 1 + 9),
              sent.status);
    TakeDelivery("plain");

    sent = Send("x", "localhost", Port("PLAIN"), 0);
    EXPECT_EQ(0, sent.result);
    // A one-byte message gives a capacity of 11, so 10 characters of the error fit.
    EXPECT_EQ("Error: The", sent.status);  // "Error: The message has no From address"

    std::string big = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: big\r\n\r\n";
    // Every seventh line starts with a dot, so a megabyte with dot-stuffing goes over STARTTLS and
    // must arrive unchanged.
    for (int line = 0; big.size() < 1024 * 1024; ++line)
        big += (line % 7 == 0 ? "." : "") + std::string(70, static_cast<char>('a' + line % 26)) + "\r\n";
    sent = Send(big, "localhost", Port("STARTTLS"), 1, "alice", "s3cret");
    EXPECT_NE(0, sent.result) << sent.status;
    std::string delivery = TakeDelivery("starttls");
    size_t data = delivery.find("\n\n");
    ASSERT_NE(std::string::npos, data);
    EXPECT_TRUE(delivery.substr(data + 2) == big) << "received " << delivery.size() - data - 2 << " of "
                                                  << big.size() << " bytes";
}

}  // namespace
