#include "web/w3client.h"

#include <cstring>

#include "common/handle.h"
#include "support/systemlibs.h"
#include "web/webtext.h"

namespace {

using InternetHandle = Handle<HINTERNET, systemlibs::InternetCloseHandle>;

const DWORD kGetFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT |
                        INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP |
                        INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS |
                        INTERNET_FLAG_IGNORE_CERT_DATE_INVALID |
                        INTERNET_FLAG_IGNORE_CERT_CN_INVALID;
static_assert(kGetFlags == 0x8020F000, "GET flags");
static_assert((kGetFlags | INTERNET_FLAG_SECURE) == 0x80A0F000, "secure GET flags");

int32_t DefaultPort(int type)
{
    return type == W3Client::kFtp ? 21 : type == W3Client::kHttp ? 80 : 443;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

const char* NonEmpty(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

bool W3Client::OpenUrl(const char* url, const char* user, const char* password,
                       const char* userAgent)
{
    UrlParts parts;
    SplitUrl(url, parts);

    int type;
    if (StartsWith(parts.scheme, "https"))
        type = kHttps;
    else if (StartsWith(parts.scheme, "http"))
        type = kHttp;
    else if (StartsWith(parts.scheme, "ftp"))
        type = kFtp;
    else
        return Fail("connect failed...");

    objectPath_ = parts.path;
    return OpenConnection(parts.host.c_str(), parts.port, user ? user : NonEmpty(parts.user),
                          password ? password : NonEmpty(parts.password), type, userAgent);
}

bool W3Client::OpenConnection(const char* host, int32_t port, const char* user,
                              const char* password, int type, const char* userAgent)
{
    // Handles an earlier caller left open would otherwise be lost.
    CloseHandles();
    if (type != kFtp && type != kHttp && type != kHttps)
        return Fail("connect failed...");

    InternetHandle root(
        systemlibs::InternetOpenA(userAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (root.get() == nullptr)
        return Fail("open internet failed...");

    int32_t usedPort = port != 0 ? port : DefaultPort(type);
    INTERNET_PORT callPort = static_cast<INTERNET_PORT>(port & 0xFFFF);
    if (port == 0)
        callPort = static_cast<INTERNET_PORT>(usedPort);
    DWORD service = type == kFtp ? INTERNET_SERVICE_FTP : INTERNET_SERVICE_HTTP;
    DWORD flags = type == kFtp ? INTERNET_FLAG_PASSIVE : 0;
    InternetHandle connection(systemlibs::InternetConnectA(root.get(), host, callPort, user,
                                                           password, service, flags, 0));
    if (connection.get() == nullptr)
        return Fail("connect failed...");
    if (systemlibs::InternetAttemptConnect(0) != ERROR_SUCCESS)
        return Fail("connect failed...");

    host_ = host ? host : "";
    port_ = usedPort;
    type_ = type;
    if (user != nullptr)
        user_ = user;
    if (password != nullptr)
        password_ = password;
    root_ = root.release();
    connection_ = connection.release();
    return true;
}

bool W3Client::SendGet(const char* path, const char* referrer)
{
    if (connection_ == nullptr)
        return Fail("handle not opened...");
    CloseRequest();

    static const char* acceptTypes[] = {"*/*", nullptr};
    DWORD flags = kGetFlags | (type_ == kHttps ? INTERNET_FLAG_SECURE : 0);
    InternetHandle request(systemlibs::HttpOpenRequestA(connection_, "GET", path, "HTTP/1.0",
                                                        referrer, acceptTypes, flags, 0));
    if (request.get() == nullptr)
        return Fail("request failed...");

    static const char accept[] = "Accept: */*\r\n";
    if (!systemlibs::HttpAddRequestHeadersA(request.get(), accept, 13, HTTP_ADDREQ_FLAG_REPLACE))
        return Fail("new header failed...");
    static const char encoding[] = "Accept-Encoding: gzip, deflate\r\n";
    if (!systemlibs::HttpAddRequestHeadersA(request.get(), encoding,
                                            static_cast<DWORD>(std::strlen(encoding)),
                                            HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD))
        return Fail("additional header failed...");
    BOOL decode = TRUE;
    if (!systemlibs::InternetSetOptionA(request.get(), INTERNET_OPTION_HTTP_DECODING, &decode,
                                        sizeof decode))
        return Fail("INTERNET_OPTION_HTTP_DECODING failed...");
    if (!systemlibs::HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0))
        return Fail("request failed...");

    objectPath_ = path ? path : "";
    request_ = request.release();
    return true;
}

DWORD W3Client::ReadBody(char* buffer, DWORD size)
{
    if (request_ == nullptr) {
        Fail("connection failed...");
        return 0;
    }
    DWORD read = 0;
    if (!systemlibs::InternetReadFile(request_, buffer, size, &read)) {
        CloseRequest();
        Fail("response failed...");
        return 0;
    }
    return read;
}

void W3Client::CloseRequest()
{
    if (request_ != nullptr)
        systemlibs::InternetCloseHandle(request_);
    request_ = nullptr;
}

void W3Client::CloseHandles()
{
    CloseRequest();
    if (connection_ != nullptr)
        systemlibs::InternetCloseHandle(connection_);
    connection_ = nullptr;
    if (root_ != nullptr)
        systemlibs::InternetCloseHandle(root_);
    root_ = nullptr;
}
