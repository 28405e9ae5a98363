#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <string>
#include <vector>

#include "importhook.h"
#include "web/w3client.h"
#include "webtest.h"

namespace {

const char kAgent[] = "QuillTest/1.0";

// What the client handed to WinINet, recorded by import hooks that then call
// the real functions.
struct OpenCall {
    std::string agent;
    DWORD access;
    bool proxy;
    DWORD flags;
};
struct ConnectCall {
    std::string host;
    INTERNET_PORT port;
    std::string user;  // "(none)" when null
    std::string password;
    DWORD service;
    DWORD flags;
};
struct RequestCall {
    std::string verb, path, version;
    bool referrer;
    std::vector<std::string> accept;
    DWORD flags;
};

std::vector<OpenCall> g_opens;
std::vector<ConnectCall> g_connects;
std::vector<RequestCall> g_requests;
decltype(&InternetOpenA) g_realOpen;
decltype(&InternetConnectA) g_realConnect;
decltype(&HttpOpenRequestA) g_realRequest;

std::string TextOrNone(const char* text)
{
    return text ? text : "(none)";
}

HINTERNET WINAPI RecordOpen(LPCSTR agent, DWORD access, LPCSTR proxy, LPCSTR bypass, DWORD flags)
{
    g_opens.push_back({agent ? agent : "", access, proxy != nullptr || bypass != nullptr, flags});
    return g_realOpen(agent, access, proxy, bypass, flags);
}

HINTERNET WINAPI RecordConnect(HINTERNET root, LPCSTR host, INTERNET_PORT port, LPCSTR user,
                               LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context)
{
    g_connects.push_back(
        {host ? host : "", port, TextOrNone(user), TextOrNone(password), service, flags});
    return g_realConnect(root, host, port, user, password, service, flags, context);
}

HINTERNET WINAPI RecordRequest(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version,
                               LPCSTR referrer, LPCSTR* accept, DWORD flags, DWORD_PTR context)
{
    RequestCall call{verb ? verb : "", path ? path : "", version ? version : "",
                     referrer != nullptr, {}, flags};
    for (LPCSTR* type = accept; type != nullptr && *type != nullptr; ++type)
        call.accept.push_back(*type);
    g_requests.push_back(call);
    return g_realRequest(connection, verb, path, version, referrer, accept, flags, context);
}

class W3ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(HttpPort(), 0) << "run this test through httpserver.py";
        g_opens.clear();
        g_connects.clear();
        g_requests.clear();
        g_realOpen = openHook_.Original<decltype(&InternetOpenA)>();
        g_realConnect = connectHook_.Original<decltype(&InternetConnectA)>();
        g_realRequest = requestHook_.Original<decltype(&HttpOpenRequestA)>();
        ASSERT_TRUE(openHook_.Installed() && connectHook_.Installed() && requestHook_.Installed());
    }

    // One GET through a fresh client; the answer of one read.
    std::string Get(const std::string& path, DWORD size = 1024)
    {
        W3Client client;
        EXPECT_TRUE(client.OpenUrl(ServerUrl(path).c_str(), nullptr, nullptr, kAgent));
        EXPECT_TRUE(client.SendGet(client.ObjectPath().c_str(), nullptr)) << client.LastFailure();
        std::string body(size, '\0');
        body.resize(client.ReadBody(&body[0], size));
        client.CloseHandles();
        return body;
    }

    ImportHook openHook_{"wininet.dll", "InternetOpenA", reinterpret_cast<void*>(RecordOpen)};
    ImportHook connectHook_{"wininet.dll", "InternetConnectA",
                            reinterpret_cast<void*>(RecordConnect)};
    ImportHook requestHook_{"wininet.dll", "HttpOpenRequestA",
                            reinterpret_cast<void*>(RecordRequest)};
};

const DWORD kGetFlags = 0x8020F000;
const DWORD kSecureGetFlags = 0x80A0F000;

TEST_F(W3ClientTest, OpenUrlCases)
{
    const std::string closed = std::to_string(ClosedPort());
    const std::string ftp = std::to_string(FtpPort());
    struct Case {
        std::string url;
        const char* user;  // given to OpenUrl
        const char* password;
        bool opened;
        // InternetConnectA's arguments
        const char* host;
        INTERNET_PORT port;
        const char* connectUser;
        const char* connectPassword;
        DWORD service;
        DWORD flags;
        // what the client keeps
        int type;
        int32_t keptPort;
        const char* path;
        bool get;  // also try a GET (only where nothing unknown answers)
        DWORD getFlags;
    } cases[] = {
        {"http://127.0.0.1", nullptr, nullptr, true, "127.0.0.1", 80, "(none)", "(none)",
         INTERNET_SERVICE_HTTP, 0, W3Client::kHttp, 80, "/", false, 0},
        {"https://127.0.0.1:" + closed + "/q?a=1&b=2", nullptr, nullptr, true, "127.0.0.1",
         INTERNET_PORT(std::stoi(closed)), "(none)", "(none)", INTERNET_SERVICE_HTTP, 0,
         W3Client::kHttps, std::stoi(closed), "/q?a=1&b=2", true, kSecureGetFlags},
        {"http://127.0.0.1:" + closed + "/q", nullptr, nullptr, true, "127.0.0.1",
         INTERNET_PORT(std::stoi(closed)), "(none)", "(none)", INTERNET_SERVICE_HTTP, 0,
         W3Client::kHttp, std::stoi(closed), "/q", true, kGetFlags},
        {"127.0.0.1/page", nullptr, nullptr, true, "127.0.0.1", 80, "(none)", "(none)",
         INTERNET_SERVICE_HTTP, 0, W3Client::kHttp, 80, "/page", false, 0},
        {"http://ann:secret@127.0.0.1/x", nullptr, nullptr, true, "127.0.0.1", 80, "ann",
         "secret", INTERNET_SERVICE_HTTP, 0, W3Client::kHttp, 80, "/x", false, 0},
        {"http://ann@127.0.0.1/x", nullptr, nullptr, true, "127.0.0.1", 80, "(none)", "(none)",
         INTERNET_SERVICE_HTTP, 0, W3Client::kHttp, 80, "/x", false, 0},
        {"http://ann:secret@127.0.0.1/x", "bob", "pw", true, "127.0.0.1", 80, "bob", "pw",
         INTERNET_SERVICE_HTTP, 0, W3Client::kHttp, 80, "/x", false, 0},
        {"http://127.0.0.1:/x", nullptr, nullptr, true, "127.0.0.1", 80, "(none)", "(none)",
         INTERNET_SERVICE_HTTP, 0, W3Client::kHttp, 80, "/x", false, 0},
        {"http://localhost/find?mail=ann@127.0.0.1", nullptr, nullptr, true, "127.0.0.1", 80,
         "(none)", "(none)", INTERNET_SERVICE_HTTP, 0, W3Client::kHttp, 80, "/", false, 0},
        // A real passive FTP login; a GET cannot follow it.
        {"ftp://127.0.0.1:" + ftp + "/file.txt", nullptr, nullptr, true, "127.0.0.1",
         INTERNET_PORT(std::stoi(ftp)), "(none)", "(none)", INTERNET_SERVICE_FTP,
         INTERNET_FLAG_PASSIVE, W3Client::kFtp, std::stoi(ftp), "/file.txt", true, 0},
        {"gopher://127.0.0.1/x", nullptr, nullptr, false, "", 0, "", "", 0, 0, 0, 0, "", false, 0},
        {"HTTP://127.0.0.1/x", nullptr, nullptr, false, "", 0, "", "", 0, 0, 0, 0, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        g_connects.clear();
        g_requests.clear();
        W3Client client;
        ASSERT_EQ(client.OpenUrl(c.url.c_str(), c.user, c.password, kAgent), c.opened)
            << client.LastFailure();
        if (!c.opened) {
            EXPECT_TRUE(g_connects.empty());
            EXPECT_STREQ(client.LastFailure(), "connect failed...");
            continue;
        }
        ASSERT_EQ(g_connects.size(), 1u);
        const ConnectCall& call = g_connects[0];
        EXPECT_EQ(call.host, c.host);
        EXPECT_EQ(call.port, c.port);
        EXPECT_EQ(call.user, c.connectUser);
        EXPECT_EQ(call.password, c.connectPassword);
        EXPECT_EQ(call.service, c.service);
        EXPECT_EQ(call.flags, c.flags);
        EXPECT_EQ(client.Host(), c.host);
        EXPECT_EQ(client.Type(), c.type);
        EXPECT_EQ(client.Port(), c.keptPort);
        EXPECT_EQ(client.ObjectPath(), c.path);
        if (c.get) {
            // Nothing listens there (or it speaks FTP): the GET fails.
            EXPECT_FALSE(client.SendGet(client.ObjectPath().c_str(), nullptr));
            EXPECT_STREQ(client.LastFailure(), "request failed...");
            if (c.type != W3Client::kFtp) {
                ASSERT_EQ(g_requests.size(), 1u);
                EXPECT_EQ(g_requests[0].flags, c.getFlags);
                EXPECT_EQ(g_requests[0].path, c.path);
            }
        }
        client.CloseHandles();
    }
}

TEST_F(W3ClientTest, GetSendsTheRequestAsSet)
{
    W3Client client;
    ASSERT_TRUE(client.OpenUrl(ServerUrl("/headers?id=5&n=a%20b").c_str(), nullptr, nullptr, kAgent));
    ASSERT_TRUE(client.SendGet("/headers?id=6", nullptr)) << client.LastFailure();
    EXPECT_EQ(client.ObjectPath(), "/headers?id=6");
    char body[1024] = {};
    DWORD read = client.ReadBody(body, sizeof body - 1);
    client.CloseHandles();
    ASSERT_GT(read, 0u);

    ASSERT_EQ(g_opens.size(), 1u);
    EXPECT_EQ(g_opens[0].agent, kAgent);
    EXPECT_EQ(g_opens[0].access, DWORD(INTERNET_OPEN_TYPE_DIRECT));
    EXPECT_FALSE(g_opens[0].proxy);
    EXPECT_EQ(g_opens[0].flags, 0u);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].verb, "GET");
    EXPECT_EQ(g_requests[0].version, "HTTP/1.0");
    EXPECT_FALSE(g_requests[0].referrer);
    EXPECT_EQ(g_requests[0].accept, std::vector<std::string>{"*/*"});
    EXPECT_EQ(g_requests[0].flags, kGetFlags);

    std::string headers(body, read);
    EXPECT_NE(headers.find("Accept: */*\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("Accept: */*"), headers.rfind("Accept: */*")) << headers;
    EXPECT_NE(headers.find("Accept-Encoding: gzip, deflate\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find(std::string("User-Agent: ") + kAgent + "\n"), std::string::npos)
        << headers;
    EXPECT_NE(RequestLog().find("GET /headers?id=6 HTTP/1.0\n"), std::string::npos);
}

TEST_F(W3ClientTest, AnswersAsTheyCome)
{
    EXPECT_EQ(Get("/gzip"), "123 zipped");
    // Not followed: the redirect's own body, and no request for its target.
    size_t mark = RequestLog().size();
    EXPECT_EQ(Get("/redirect"), "77 moved");
    EXPECT_EQ(RequestLog().substr(mark), "GET /redirect HTTP/1.0\n");
    // One read of a small buffer gives at most its size.
    std::string start = Get("/long", 10);
    EXPECT_FALSE(start.empty());
    EXPECT_EQ(start, std::string("1234567890").substr(0, start.size()));
    EXPECT_EQ(Get("/empty"), "");
}

TEST_F(W3ClientTest, CallsOutOfOrderFail)
{
    W3Client client;
    EXPECT_FALSE(client.SendGet("/", nullptr));
    EXPECT_STREQ(client.LastFailure(), "handle not opened...");
    char buffer[16];
    EXPECT_EQ(client.ReadBody(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(client.LastFailure(), "connection failed...");
    client.CloseHandles();
    EXPECT_FALSE(client.SendGet("/", nullptr));
}

// Failing steps of the GET preparation, chosen per test.
const char* g_failHeader = nullptr;
bool g_failDecoding = false;
decltype(&HttpAddRequestHeadersA) g_realAddHeaders;
decltype(&InternetSetOptionA) g_realSetOption;

BOOL WINAPI FailingAddHeaders(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers)
{
    if (g_failHeader != nullptr && std::strncmp(headers, g_failHeader, std::strlen(g_failHeader)) == 0)
        return FALSE;
    return g_realAddHeaders(request, headers, length, modifiers);
}

BOOL WINAPI FailingSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length)
{
    if (g_failDecoding && option == INTERNET_OPTION_HTTP_DECODING)
        return FALSE;
    return g_realSetOption(handle, option, buffer, length);
}

TEST_F(W3ClientTest, FailedPreparationClosesTheRequest)
{
    ImportHook headersHook("wininet.dll", "HttpAddRequestHeadersA",
                           reinterpret_cast<void*>(FailingAddHeaders));
    ImportHook optionHook("wininet.dll", "InternetSetOptionA",
                          reinterpret_cast<void*>(FailingSetOption));
    ASSERT_TRUE(headersHook.Installed() && optionHook.Installed());
    g_realAddHeaders = headersHook.Original<decltype(&HttpAddRequestHeadersA)>();
    g_realSetOption = optionHook.Original<decltype(&InternetSetOptionA)>();

    struct Case {
        const char* header;
        bool decoding;
        const char* failure;
    } cases[] = {
        {"Accept: ", false, "new header failed..."},
        {"Accept-Encoding: ", false, "additional header failed..."},
        {nullptr, true, "INTERNET_OPTION_HTTP_DECODING failed..."},
    };
    for (const Case& c : cases) {
        g_failHeader = c.header;
        g_failDecoding = c.decoding;
        W3Client client;
        ASSERT_TRUE(client.OpenUrl(ServerUrl("/number").c_str(), nullptr, nullptr, kAgent));
        EXPECT_FALSE(client.SendGet("/number", nullptr));
        EXPECT_STREQ(client.LastFailure(), c.failure);
        char buffer[16];
        EXPECT_EQ(client.ReadBody(buffer, sizeof buffer), 0u);
        EXPECT_STREQ(client.LastFailure(), "connection failed...");
        // The connection stays usable for another GET.
        g_failHeader = nullptr;
        g_failDecoding = false;
        EXPECT_TRUE(client.SendGet("/minus", nullptr)) << client.LastFailure();
        EXPECT_EQ(client.ReadBody(buffer, sizeof buffer), 2u);
        client.CloseHandles();
    }
}

}  // namespace
