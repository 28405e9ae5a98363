#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "process.h"
#include "web/webpage.h"
#include "web/webtext.h"
#include "webtest.h"

namespace {

// The export blocks for 20 sleeps of 100 ms at most; allow for scheduling.
const DWORD kMostMs = 2250;

class GetWebPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateW3Client(); }
    static void TearDownTestSuite() { DestroyW3Client(); }
    void SetUp() override { ASSERT_NE(HttpPort(), 0) << "run this test through httpserver.py"; }

    // GetWebPage, timed.
    static int32_t Call(const std::string& url, DWORD* elapsed = nullptr)
    {
        DWORD start = GetTickCount();
        int32_t result = GetWebPage(url.c_str());
        DWORD took = GetTickCount() - start;
        EXPECT_LE(took, kMostMs) << url;
        if (elapsed != nullptr)
            *elapsed = took;
        return result;
    }
};

TEST_F(GetWebPageTest, EachAnswerGivesItsCode)
{
    struct Case {
        const char* path;
        int32_t result;
    } cases[] = {
        {"/number", 42},
        {"/minus", -7},
        {"/error", kWebNoResult},
        {"/letters", kWebNotANumber},
        {"/empty", kWebNotANumber},
        {"/gzip", 123},
        {"/redirect", 77},
        {"/missing", 404},
        {"/long", 2147483647},
    };
    for (const Case& c : cases) {
        DWORD elapsed = 0;
        EXPECT_EQ(Call(ServerUrl(c.path), &elapsed), c.result) << c.path;
        EXPECT_LT(elapsed, 1500u) << c.path;
    }
}

TEST_F(GetWebPageTest, ZeroReadsAsNoResultAfterTheWholeWait)
{
    DWORD elapsed = 0;
    EXPECT_EQ(Call(ServerUrl("/zero"), &elapsed), kWebNoResult);
    EXPECT_GE(elapsed, 1900u);
}

TEST_F(GetWebPageTest, PathAndQueryReachTheServer)
{
    EXPECT_EQ(Call(ServerUrl("/number?id=7&name=a%20b")), 42);
    EXPECT_NE(RequestLog().find("GET /number?id=7&name=a%20b HTTP/1.0\n"), std::string::npos);
}

TEST_F(GetWebPageTest, SlowAnswerTimesOutAndBlocksTheNextCall)
{
    size_t mark = RequestLog().size();
    DWORD elapsed = 0;
    EXPECT_EQ(Call(ServerUrl("/slow"), &elapsed), kWebNoResult);
    EXPECT_GE(elapsed, 1900u);
    EXPECT_EQ(Call(ServerUrl("/number"), &elapsed), kWebStillRunning);
    EXPECT_LT(elapsed, 100u);
    EXPECT_EQ(RequestLog().substr(mark), "GET /slow HTTP/1.0\n");

    // Once the slow worker ends, requests run again.
    int32_t result = kWebStillRunning;
    for (int i = 0; i < 50 && result == kWebStillRunning; ++i) {
        Sleep(100);
        result = Call(ServerUrl("/number"));
    }
    EXPECT_EQ(result, 42);
}

TEST_F(GetWebPageTest, FailuresToReachAServer)
{
    int32_t closed = Call("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/number");
    EXPECT_TRUE(closed == kWebConnectFailed || closed == kWebGetFailed) << closed;
    EXPECT_EQ(Call("gopher://127.0.0.1/number"), kWebConnectFailed);
    EXPECT_EQ(Call("ftp://127.0.0.1:" + std::to_string(FtpPort()) + "/number"), kWebGetFailed);
}

TEST_F(GetWebPageTest, BadInput)
{
    // The path is cut to 1023 characters and still names the answer.
    std::string longUrl = ServerUrl("/number?q=") + std::string(5000, 'a');
    EXPECT_EQ(Call(longUrl), 42);
    EXPECT_NE(RequestLog().find("GET /number?q=" + std::string(1023 - 10, 'a') + " HTTP/1.0\n"),
              std::string::npos);

    int32_t none = GetWebPage(nullptr);
    EXPECT_TRUE(none == kWebConnectFailed || none == kWebGetFailed) << none;
}

}  // namespace

namespace {

typedef int32_t(WINAPI* GetWebPageFunction)(const char*);

// The library stays loaded while its worker runs, however often the caller
// frees it, and goes once the worker is done.
TEST(GetWebPageLibraryTest, UnloadWhileAWorkerRuns)
{
    ASSERT_NE(HttpPort(), 0) << "run this test through httpserver.py";
    const std::string path = WinPath(WEBPAGE_DLL);
    HMODULE library = LoadLibraryA(path.c_str());
    ASSERT_NE(library, nullptr);
    auto getWebPage = reinterpret_cast<GetWebPageFunction>(GetProcAddress(library, "GetWebPage"));
    ASSERT_NE(getWebPage, nullptr);
    EXPECT_EQ(getWebPage(ServerUrl("/minus").c_str()), -7);
    EXPECT_EQ(getWebPage(ServerUrl("/slow").c_str()), kWebNoResult);
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleA(path.c_str()), library);

    bool unloaded = false;
    for (int i = 0; i < 50 && !unloaded; ++i) {
        Sleep(100);
        unloaded = GetModuleHandleA(path.c_str()) == nullptr;
    }
    EXPECT_TRUE(unloaded);

    // Loaded again, it starts idle.
    library = LoadLibraryA(path.c_str());
    ASSERT_NE(library, nullptr);
    getWebPage = reinterpret_cast<GetWebPageFunction>(GetProcAddress(library, "GetWebPage"));
    ASSERT_NE(getWebPage, nullptr);
    EXPECT_EQ(getWebPage(ServerUrl("/number").c_str()), 42);
    EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
