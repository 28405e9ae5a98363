// Server replies and message texts are outside input: the whole dialogue runs
// on fuzzed replies, and the message rules on fuzzed text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "smtp/mailtext.h"
#include "smtp/smtpdialogue.h"

namespace {

class FuzzChannel : public SmtpChannel {
public:
    FuzzChannel(const char* data, size_t size) : data_(data), size_(size) {}
    bool Send(const char*, size_t) override { return true; }
    bool Receive(std::string& bytes) override
    {
        if (size_ == 0)
            return false;
        // Pieces of up to 64 bytes, so replies also arrive split.
        size_t n = static_cast<unsigned char>(data_[0]) % 64 + 1;
        ++data_;
        --size_;
        if (n > size_)
            n = size_;
        bytes.append(data_, n);
        data_ += n;
        size_ -= n;
        return n > 0;
    }
    TlsResult StartTls() override { return static_cast<TlsResult>(size_ % 3); }
    std::string FailureText() override { return "closed"; }

private:
    const char* data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;

    PreparedMail mail;
    std::string reason;
    if (PrepareMail(text, length, mail, reason)) {
        // Every address is safe inside a command line.
        for (const std::string& address : mail.recipients)
            if (address.find_first_of("\r\n<> ") != std::string::npos)
                __builtin_trap();
    }

    mail.sender = "a@b.c";
    mail.recipients = {"d@e.f"};
    mail.data = "x\r\n.\r\n";
    SmtpAccount account;
    account.security = data[0] % 3;
    account.user = (data[0] & 4) ? "user" : "";
    account.heloName = "[127.0.0.1]";
    FuzzChannel channel(text, length);
    SmtpOutcome outcome = RunSmtpDialogue(channel, account, mail);
    if (outcome.status.compare(0, 5, "Error") != 0 && outcome.status.compare(0, 10, "Email sent") != 0)
        __builtin_trap();
    return 0;
}
