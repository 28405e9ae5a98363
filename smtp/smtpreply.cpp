/*
 * Turns received SMTP bytes into whole replies and reads the extension list out of an EHLO answer.
 * ReplyReader::Next parses from the start of its buffer on every call and removes bytes only once
 * a reply is complete, so a reply split over several receives is parsed again in full when more
 * arrives. Next uses PrintableText for the reply's first line, and ParseExtensions scans the texts
 * Next collects with UpperWord.
 */
#include "smtp/smtpreply.h"

namespace {

// Skips blanks, then takes characters up to the next blank or '=', upper-casing a to z, and leaves
// pos on the stopping character; an empty result with pos still inside text means pos rests on
// '='.
std::string UpperWord(const std::string& text, size_t& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    std::string word;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '=') {
        char c = text[pos++];
        word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return word;
}

}  // namespace

std::string PrintableText(const std::string& text, size_t maxLength)
{
    std::string out;
    for (char c : text) {
        if (out.size() >= maxLength)
            break;
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes 0x80 and up pass unchanged; only C0 controls and DEL become spaces, so "553
        // sender\tbad" reads "553 sender bad", and trailing spaces are then dropped.
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

ReplyReader::Result ReplyReader::Next(SmtpReply& reply)
{
    reply = SmtpReply();
    size_t pos = 0;
    for (;;) {
        size_t lf = buffer_.find('\n', pos);
        if (lf == std::string::npos) {
            // With no line end yet, more than kMaxReplyBytes stops the wait instead of letting the
            // buffer grow without bound.
            if (buffer_.size() > kMaxReplyBytes)
                return Malformed;
            return NeedMore;
        }
        if (lf + 1 > kMaxReplyBytes)
            return Malformed;
        // A bare LF also ends a line, so "250-a\n" gives the text "a".
        size_t end = (lf > pos && buffer_[lf - 1] == '\r') ? lf - 1 : lf;
        std::string line = buffer_.substr(pos, end - pos);
        if (line.size() < 3 || line[0] < '1' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
            line[2] < '0' || line[2] > '9')
            return Malformed;
        int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (reply.code != 0 && code != reply.code)
            return Malformed;
        bool last;
        // "354" with nothing after the code is a final line; any fourth character other than space
        // or hyphen makes the reply Malformed.
        if (line.size() == 3 || line[3] == ' ')
            last = true;
        else if (line[3] == '-')
            last = false;
        else
            return Malformed;
        if (reply.code == 0)
            reply.line = PrintableText(line, 200);
        reply.code = code;
        reply.texts.push_back(line.size() > 4 ? line.substr(4) : std::string());
        pos = lf + 1;
        if (last) {
            buffer_.erase(0, pos);
            return Complete;
        }
    }
}

SmtpExtensions ParseExtensions(const SmtpReply& ehlo)
{
    SmtpExtensions ext;
    // Index 0 is the greeting line, so it never counts as a keyword.
    for (size_t i = 1; i < ehlo.texts.size(); ++i) {
        const std::string& text = ehlo.texts[i];
        size_t pos = 0;
        std::string keyword = UpperWord(text, pos);
        if (keyword == "STARTTLS") {
            ext.startTls = true;
        } else if (keyword == "8BITMIME") {
            ext.eightBitMime = true;
        } else if (keyword == "AUTH") {
            // Also the old form "AUTH=LOGIN PLAIN".
            ext.auth = true;
            if (pos < text.size() && text[pos] == '=')
                ++pos;
            for (;;) {
                std::string mechanism = UpperWord(text, pos);
                // An empty word with pos inside the text means '=' stopped UpperWord; stepping
                // over it lets "AUTH=LOGIN PLAIN" yield both mechanisms, while names such as
                // CRAM-MD5 leave only auth set.
                if (mechanism.empty()) {
                    if (pos < text.size()) {
                        ++pos;
                        continue;
                    }
                    break;
                }
                if (mechanism == "PLAIN")
                    ext.authPlain = true;
                else if (mechanism == "LOGIN")
                    ext.authLogin = true;
            }
        }
    }
    return ext;
}
