/*
 * Turns a URL string into its parts and an answer text into GetWebPage's integer result, using
 * only string scanning. Both parsers saturate a number that grows too large instead of letting it
 * overflow.
 */
#include "web/webtext.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

const std::size_t npos = std::string::npos;

std::string Cut(const std::string& text, std::size_t from, std::size_t to)
{
    return text.substr(from, std::min(to - from, kUrlPartMax));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Leading decimal digits of text[from, to), saturated; none gives 0.
int32_t LeadingDigits(const std::string& text, std::size_t from, std::size_t to)
{
    int64_t value = 0;
    for (std::size_t i = from; i < to && IsDigit(text[i]); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

}  // namespace

void SplitUrl(const char* url, UrlParts& parts)
{
    const std::string text = url ? url : "";
    const std::size_t end = text.size();

    std::size_t authority = 0;
    std::size_t colon = text.find(':');
    if (colon != npos && colon + 1 < end && text[colon + 1] == '/') {
        parts.scheme = Cut(text, 0, colon);
        // "scheme:/" alone must not put the start past the end.
        authority = std::min(colon + 3, end);
    } else {
        parts.scheme = "http";
    }

    parts.user.clear();
    parts.password.clear();
    std::size_t hostStart = authority;
    std::size_t at = text.find('@', authority);
    if (at != npos) {
        std::size_t separator = text.find(':', authority);
        // A user and password are set only when a colon comes before the '@'. In the example the
        // separator is at 8 and '@' at 10, so user is "a" and password is "b".
        if (separator < at) {
            parts.user = Cut(text, authority, separator);
            parts.password = Cut(text, separator + 1, at);
        }
        hostStart = at + 1;
    }

    std::size_t slash = std::min(text.find('/', hostStart), end);
    std::size_t portColon = text.find(':', hostStart);
    // Any colon before the first slash of the host part starts the port. In the example the port
    // colon is at 15 and the slash at 20, so host is "host" and port is 8080.
    if (portColon < slash) {
        parts.host = Cut(text, hostStart, portColon);
        parts.port = LeadingDigits(text, portColon + 1, slash);
    } else {
        parts.host = Cut(text, hostStart, slash);
        parts.port = parts.scheme == "https" ? 443 : parts.scheme == "ftp" ? 21 : 80;
    }

    parts.path = slash < end ? Cut(text, slash, end) : "/";
}

int32_t AnswerResult(const char* text)
{
    if (text == nullptr)
        return kWebNotANumber;
    if (std::strncmp(text, "Error:", 6) == 0)
        return kWebNoResult;
    bool negative = text[0] == '-';
    if (!negative && !IsDigit(text[0]))
        return kWebNotANumber;
    int64_t value = 0;
    for (const char* p = text + (negative ? 1 : 0); IsDigit(*p); ++p)
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t{1} << 31);
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}
