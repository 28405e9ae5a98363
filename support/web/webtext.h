// Text rules of the web client: URL splitting and the reading of a page's
// answer. No Windows calls, so they also build and run natively.
#pragma once
#include <cstdint>
#include <string>

// Each text part is cut to this many characters.
constexpr std::size_t kUrlPartMax = 1023;

struct UrlParts {
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    std::string path;
    int32_t port = 0;
};

// Splits a URL; a missing scheme is "http", a missing path "/", a missing port
// the scheme's default (443 https, 21 ftp, 80 otherwise). A port that is
// present but not a number gives 0. A null URL splits like "".
void SplitUrl(const char* url, UrlParts& parts);

// Results of GetWebPage besides the answer's own number.
constexpr int32_t kWebConnectFailed = -2000000001;
constexpr int32_t kWebGetFailed = -2000000002;
constexpr int32_t kWebNoResult = -2000000003;
constexpr int32_t kWebNotANumber = -2000000004;
constexpr int32_t kWebStillRunning = -2000000006;

// The result an answer text gives: kWebNoResult for "Error:...", the leading
// signed decimal number when it starts with "-" or a digit (saturated to 32
// bits; note that 0 reads as "no result yet"), kWebNotANumber otherwise.
int32_t AnswerResult(const char* text);
