/*
 * Turns the front end's message text into an SMTP envelope and DATA payload. PrepareMail splits
 * the text into lines and treats everything before the first empty line as headers, joining folded
 * continuation lines onto their header. The values of the first From header and of every To, Cc
 * and Bcc header go to ParseAddressList. ParseAddressList walks a value one character at a time,
 * tracking quoted strings, nested comments and angle brackets, and passes each finished address
 * through CheckAddress before keeping it. The payload is then rebuilt with CRLF endings, Bcc lines
 * left out and leading dots doubled.
 */
#include "smtp/mailtext.h"

#include <cstring>

namespace {

char Lower(char c)
{
    // Folds only ASCII A to Z; bytes above 127 stay as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    // Header names and addresses are compared byte by byte after folding, so differing lengths can
    // never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Strips only spaces and tabs from both ends; an all-blank string gives an empty one.
std::string Trim(const std::string& s)
{
    size_t begin = 0, end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    return s.substr(begin, end - begin);
}

// For reasons shown to the user: printable and short.
std::string Shown(const std::string& s)
{
    std::string out;
    for (char c : s) {
        // Keeps at most 60 characters: a 100-character value shows as its first 60 plus "...",
        // while exactly 60 shows whole.
        if (out.size() >= 60) {
            out += "...";
            break;
        }
        unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    return out;
}

// One address as it goes into MAIL FROM or RCPT TO: nothing that could end
// the command line or the angle brackets around it.
bool CheckAddress(const std::string& address, std::string& reason)
{
    for (char c : address) {
        unsigned char u = static_cast<unsigned char>(c);
        // A space, control byte, DEL or angle bracket anywhere would break the "<address>" command
        // line, so any one of them rejects the address.
        if (u <= 0x20 || u == 0x7F || c == '<' || c == '>') {
            reason = "\"" + Shown(address) + "\" is not an email address";
            return false;
        }
    }
    // The last '@' splits the address, so "a@b@c" passes with "a@b" before it; "@host" and "user@"
    // fail because one side is empty.
    size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size()) {
        reason = "\"" + Shown(address) + "\" is not an email address";
        return false;
    }
    return true;
}

// Offsets into the caller's text rather than copies; the length leaves out the line ending.
struct Line {
    size_t begin;
    size_t length;
};

// CR, LF and CRLF each end a line. "a\r\nb\n\nc" gives "a", "b", an empty line and "c"; a final
// line without an ending still counts, and a trailing ending adds no empty line.
std::vector<Line> SplitLines(const char* text, size_t length)
{
    std::vector<Line> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < length) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back({start, i - start});
            if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < length)
        lines.push_back({start, length - start});
    return lines;
}

}  // namespace

bool ParseAddressList(const std::string& value, std::vector<std::string>& addresses,
                      std::string& reason)
{
    // plain gathers text outside brackets, current the text inside the open brackets, and angle
    // the last closed bracketed part.
    std::string plain, angle, current;
    bool inQuote = false, inAngle = false, hasAngle = false;
    int commentDepth = 0;

    // Bracketed text wins over plain text, so "Ann <a@b>" gives "a@b". Empty parts, as in
    // "a@b,,c@d" or a trailing comma, are skipped without error.
    auto finish = [&]() -> bool {
        std::string address = hasAngle ? Trim(angle) : Trim(plain);
        // An obsolete source route ("@relay:user@host") names the mailbox last.
        if (hasAngle && !address.empty() && address[0] == '@') {
            size_t colon = address.find(':');
            // "@relay:user@host" becomes "user@host"; a route without a colon becomes empty and is
            // skipped.
            address = colon == std::string::npos ? std::string() : address.substr(colon + 1);
        }
        plain.clear();
        angle.clear();
        hasAngle = false;
        if (address.empty())
            return true;
        if (!CheckAddress(address, reason))
            return false;
        addresses.push_back(address);
        return true;
    };

    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // Quoted text stays in plain with its escapes, so the comma in "\"Smith, Ann\" <a@b>" does
        // not split the address.
        if (inQuote) {
            plain += c;
            if (c == '\\' && i + 1 < value.size())
                plain += value[++i];
            else if (c == '"')
                inQuote = false;
            continue;
        }
        // Comments nest by depth and are dropped; a backslash skips the next character.
        if (commentDepth > 0) {
            if (c == '\\')
                ++i;
            else if (c == '(')
                ++commentDepth;
            else if (c == ')')
                --commentDepth;
            continue;
        }
        // Everything up to '>' is bracket text, commas included; a second bracketed part in the
        // same address replaces the first.
        if (inAngle) {
            if (c == '>') {
                inAngle = false;
                hasAngle = true;
                angle = current;
            } else {
                current += c;
            }
            continue;
        }
        switch (c) {
        case '"':
            inQuote = true;
            plain += c;
            break;
        case '(':
            commentDepth = 1;
            break;
        case '<':
            inAngle = true;
            current.clear();
            break;
        case ',':
        case ';':
            if (!finish())
                return false;
            break;
        // Only a name with no '@' and no brackets before it is a group name: "Team: a@b, c@d;"
        // gives "a@b" and "c@d".
        case ':':
            // "Group name: a@b, c@d;" - the name is no address.
            if (!hasAngle && plain.find('@') == std::string::npos)
                plain.clear();
            else
                plain += c;
            break;
        default:
            plain += c;
        }
    }
    // An unclosed '<' or '"' makes the whole list invalid.
    if (inAngle || inQuote) {
        reason = "\"" + Shown(value) + "\" is not a list of email addresses";
        return false;
    }
    // The last address needs no separator after it.
    return finish();
}

bool PrepareMail(const char* text, size_t length, PreparedMail& mail, std::string& reason)
{
    // Reset first, so nothing from an earlier call survives a failure.
    mail = PreparedMail();
    const void* nul = std::memchr(text, '\0', length);
    if (nul)
        length = static_cast<size_t>(static_cast<const char*>(nul) - text);

    std::vector<Line> lines = SplitLines(text, length);

    // The header section ends at the first empty line.
    size_t headerEnd = 0;
    // headerEnd is the index of the first empty line, or the line count when there is none, making
    // the whole text headers.
    while (headerEnd < lines.size() && lines[headerEnd].length > 0)
        ++headerEnd;

    bool haveFrom = false;
    std::vector<bool> keep(lines.size(), true);
    for (size_t i = 0; i < headerEnd;) {
        const Line& first = lines[i];
        std::string line(text + first.begin, first.length);
        size_t next = i + 1;
        // Lines starting with a space or tab fold into this header; the header lines are never
        // empty, so their first byte can be read.
        while (next < headerEnd && (text[lines[next].begin] == ' ' || text[lines[next].begin] == '\t'))
            ++next;
        size_t colon = line.find(':');
        if (colon == std::string::npos || line[0] == ' ' || line[0] == '\t') {
            i = next;
            continue;
        }
        std::string name = Trim(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        // Continuation lines are joined without their line breaks, keeping their leading blanks.
        for (size_t k = i + 1; k < next; ++k)
            value.append(text + lines[k].begin, lines[k].length);

        bool isFrom = SameIgnoringCase(name, "From");
        bool isBcc = SameIgnoringCase(name, "Bcc");
        bool isRecipient = isBcc || SameIgnoringCase(name, "To") || SameIgnoringCase(name, "Cc");
        // Only the first From is parsed; every recipient header is parsed, and one bad address in
        // any of them fails the mail.
        if ((isFrom && !haveFrom) || isRecipient) {
            std::vector<std::string> found;
            if (!ParseAddressList(value, found, reason))
                return false;
            if (isFrom) {
                haveFrom = true;
                if (!found.empty())
                    mail.sender = found[0];
            }
            if (isRecipient) {
                for (const std::string& address : found) {
                    // Duplicates are dropped ignoring case, keeping the first spelling: "A@x" then
                    // "a@x" gives one recipient.
                    bool seen = false;
                    for (const std::string& known : mail.recipients)
                        seen = seen || SameIgnoringCase(known, address);
                    if (!seen)
                        mail.recipients.push_back(address);
                }
            }
        }
        // Bcc lines leave the data but their addresses stay in the envelope.
        if (isBcc)
            for (size_t k = i; k < next; ++k)
                keep[k] = false;
        i = next;
    }
    if (mail.sender.empty()) {
        reason = "The message has no From address";
        return false;
    }
    if (mail.recipients.empty()) {
        reason = "The message has no recipient address";
        return false;
    }

    mail.data.reserve(length + length / 16 + 8);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!keep[i])
            continue;
        // Dot-stuffing, header lines included: ".x" is sent as "..x", so the lone-dot terminator
        // cannot appear early.
        if (lines[i].length > 0 && text[lines[i].begin] == '.')
            mail.data += '.';
        mail.data.append(text + lines[i].begin, lines[i].length);
        mail.data += "\r\n";
    }
    mail.data += ".\r\n";
    // Any byte above 127, in headers or body, marks the data as 8-bit.
    for (char c : mail.data)
        if (static_cast<unsigned char>(c) > 127) {
            mail.eightBit = true;
            break;
        }
    return true;
}
