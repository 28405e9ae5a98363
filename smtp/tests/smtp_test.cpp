// QuillmarkSMTP32.dll against real SMTP servers on 127.0.0.1, called the way
// the support library's Email calls it: loaded by name, QSMTP_Email looked up,
// the message buffer holding the text and 10 bytes more.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"

namespace {

typedef int(WINAPI* EmailProc)(char*, const char*, const char*, const char*, int, int);

const char kNoServer[] = "Error: Unable to determine remote server";
const char kSsl[] = "Error: SSL problem";
const char kLogin[] = "Error: Bad login or password";

int Port(const char* name)
{
    std::string variable = std::string("QUILL_SMTP_") + name;
    const char* value = std::getenv(variable.c_str());
    return value ? std::atoi(value) : 0;
}

std::string DeliveryPath(const char* server)
{
    const char* folder = std::getenv("QUILL_SMTP_DIR");
    return WinPath(std::string(folder ? folder : "/nonexistent") + "/" + server + ".txt");
}

struct Outcome {
    int result;
    std::string status;
    DWORD ms;
};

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
        const size_t guard = 32;
        const size_t capacity = message.size() + 10;
        std::vector<char> buffer(guard + capacity + guard, '\xA5');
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
        const void* end = std::memchr(status, '\0', capacity);
        EXPECT_NE(nullptr, end) << "status without its NUL inside the buffer";
        outcome.status = end ? std::string(status) : std::string(status, capacity);
        return outcome;
    }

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
    for (const Case& c : cases) {
        TakeDelivery(c.server);
        Outcome sent = Send(kMessage, "localhost", Port(c.port), c.security, "alice", c.password);
        std::string label = std::string(c.server) + " with " + c.password;
        EXPECT_EQ(c.result, sent.result) << label << ": " << sent.status;
        if (c.status) {
            EXPECT_EQ(c.status, sent.status) << label;
        }
        std::string delivery = TakeDelivery(c.server);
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
        EXPECT_GT(10000u, sent.ms) << c.label;
    }
    EXPECT_EQ("", TakeDelivery("plain"));
}

TEST_F(SmtpLibrary, AServerThatNeverAnswersEndsTheCallInTime)
{
    for (int security : {0, 1, 2}) {
        Outcome sent = Send(kMessage, "localhost", Port("SILENT"), security);
        EXPECT_EQ(0, sent.result) << security;
        EXPECT_EQ("Error: The mail server did not answer in time", sent.status) << security;
        EXPECT_LE(14000u, sent.ms) << security;
        EXPECT_GT(20000u, sent.ms) << security;
    }
}

TEST_F(SmtpLibrary, StatusIsCutToTheBufferAndAMegabyteGoesWhole)
{
    // 24 characters: room for 33 of the 43 of the acceptance text.
    const char shortMessage[] = "From: a@b.cc\nTo: d@e.ff\n";
    Outcome sent = Send(shortMessage, "localhost", Port("PLAIN"), 0);
    EXPECT_NE(0, sent.result);
    EXPECT_EQ(std::string("Email sent: 250 2.0.0 Accepted for delivery").substr(0, sizeof shortMessage - 1 + 9),
              sent.status);
    TakeDelivery("plain");

    sent = Send("x", "localhost", Port("PLAIN"), 0);
    EXPECT_EQ(0, sent.result);
    EXPECT_EQ("Error: The", sent.status);  // "Error: The message has no From address"

    std::string big = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: big\r\n\r\n";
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
