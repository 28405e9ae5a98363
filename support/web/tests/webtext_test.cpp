#include <gtest/gtest.h>

#include <string>

#include "web/webtext.h"

namespace {

TEST(SplitUrlTest, Parts)
{
    struct Case {
        const char* url;
        const char* scheme;
        const char* user;
        const char* password;
        const char* host;
        int32_t port;
        const char* path;
    } cases[] = {
        {"http://example.org", "http", "", "", "example.org", 80, "/"},
        {"https://example.org:8443/q?a=1&b=2#f", "https", "", "", "example.org", 8443, "/q?a=1&b=2#f"},
        {"example.org/page", "http", "", "", "example.org", 80, "/page"},
        {"example.org:81", "http", "", "", "example.org", 81, "/"},
        {"http://ann:secret@example.org/x", "http", "ann", "secret", "example.org", 80, "/x"},
        {"http://ann@example.org/x", "http", "", "", "example.org", 80, "/x"},
        {"http://ann:@example.org/x", "http", "ann", "", "example.org", 80, "/x"},
        {"http://example.org:/x", "http", "", "", "example.org", 0, "/x"},
        {"http://example.org:abc/x", "http", "", "", "example.org", 0, "/x"},
        {"http://example.org:99999999999/x", "http", "", "", "example.org", 2147483647, "/x"},
        // An "@" in the query still ends the user information.
        {"http://example.org/find?mail=ann@other.org", "http", "", "", "other.org", 80, "/"},
        {"http://example.org:81/p?x@y.org/z", "http", "example.org", "81/p?x", "y.org", 80, "/z"},
        {"ftp://files.example.org/a.txt", "ftp", "", "", "files.example.org", 21, "/a.txt"},
        {"https://h", "https", "", "", "h", 443, "/"},
        {"HTTPS://h", "HTTPS", "", "", "h", 80, "/"},
        {"gopher://h/x", "gopher", "", "", "h", 80, "/x"},
        {"mailto:ann@h", "http", "mailto", "ann", "h", 80, "/"},
        {"http:/", "http", "", "", "", 80, "/"},
        {"http:", "http", "", "", "http", 0, "/"},
        {"", "http", "", "", "", 80, "/"},
    };
    for (const Case& c : cases) {
        UrlParts parts;
        SplitUrl(c.url, parts);
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.user, c.user) << c.url;
        EXPECT_EQ(parts.password, c.password) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

TEST(SplitUrlTest, LongPartsAreCut)
{
    std::string longText(5000, 'a');
    UrlParts parts;
    SplitUrl((longText + "://" + longText + ":" + longText + "@" + longText + "/" + longText).c_str(),
             parts);
    EXPECT_EQ(parts.scheme, longText.substr(0, 1023));
    EXPECT_EQ(parts.user, longText.substr(0, 1023));
    EXPECT_EQ(parts.password, longText.substr(0, 1023));
    EXPECT_EQ(parts.host, longText.substr(0, 1023));
    EXPECT_EQ(parts.path, "/" + longText.substr(0, 1022));

    SplitUrl(nullptr, parts);
    EXPECT_EQ(parts.host, "");
    EXPECT_EQ(parts.path, "/");
}

TEST(AnswerResultTest, Codes)
{
    struct Case {
        const char* text;
        int32_t result;
    } cases[] = {
        {"42 apples", 42},
        {"-7", -7},
        {"007x", 7},
        {"Error: no such record", kWebNoResult},
        {"Error:", kWebNoResult},
        {"error: lower case", kWebNotANumber},
        {"ab", kWebNotANumber},
        {"", kWebNotANumber},
        {" 5", kWebNotANumber},
        {"+5", kWebNotANumber},
        {"0", 0},
        {"-", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
        {nullptr, kWebNotANumber},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerResult(c.text), c.result) << (c.text ? c.text : "(null)");
}

}  // namespace
