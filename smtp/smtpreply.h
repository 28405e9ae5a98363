// Server replies: "250-first\r\n250 last\r\n" and the EHLO extensions.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct SmtpReply {
    int code = 0;                    // 100 to 599
    std::vector<std::string> texts;  // each line's text after the code and its separator
    std::string line;                // the first line, printable, for messages
};

class ReplyReader {
public:
    enum Result { Complete, NeedMore, Malformed };

    // Adds received bytes.
    void Add(const char* data, size_t size) { buffer_.append(data, size); }

    // Takes one whole reply from what has been received. Malformed for a
    // line without a three-digit code, codes that differ within a reply,
    // or a reply longer than the limit.
    Result Next(SmtpReply& reply);

    // Bytes received after the last whole reply (a server must send none
    // before the answer to STARTTLS).
    bool HasPending() const { return !buffer_.empty(); }

private:
    std::string buffer_;
};

constexpr size_t kMaxReplyBytes = 64 * 1024;

struct SmtpExtensions {
    bool startTls = false;
    bool auth = false;  // AUTH offered at all
    bool authPlain = false;
    bool authLogin = false;
    bool eightBitMime = false;
};

// From the texts of a 250 reply to EHLO (the first line is the greeting).
SmtpExtensions ParseExtensions(const SmtpReply& ehlo);

// A server's text made fit for a status line: control characters become
// spaces, and it is cut to at most maxLength characters.
std::string PrintableText(const std::string& text, size_t maxLength);
