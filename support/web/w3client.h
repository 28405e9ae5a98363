// A small HTTP client over WinINet: one GET at a time, no redirects followed,
// answers read raw (compressed ones decoded by WinINet). Failures are false or
// zero results; the text of the last one stays in LastFailure().
#pragma once
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

class W3Client {
public:
    enum ConnectionType { kFtp = 0, kHttp = 1, kHttps = 2 };

    W3Client() = default;
    // Releases the strings only: this runs when the library unloads, where
    // calling into WinINet is unsafe. CloseHandles ends every request.
    virtual ~W3Client() = default;

    // Splits the URL and connects to its server. User and password, when
    // given, win over those in the URL. False for a scheme that is none of
    // https, http and ftp.
    bool OpenUrl(const char* url, const char* user, const char* password, const char* userAgent);
    virtual bool OpenConnection(const char* host, int32_t port, const char* user,
                                const char* password, int type, const char* userAgent);
    virtual bool SendGet(const char* path, const char* referrer);
    // One read of the answer; the number of bytes it delivered.
    DWORD ReadBody(char* buffer, DWORD size);
    void CloseHandles();

    const std::string& Host() const { return host_; }
    const std::string& UserName() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& ObjectPath() const { return objectPath_; }
    int32_t Port() const { return port_; }
    int Type() const { return type_; }
    const char* LastFailure() const { return failure_; }

private:
    W3Client(const W3Client&) = delete;
    W3Client& operator=(const W3Client&) = delete;

    bool Fail(const char* text)
    {
        failure_ = text;
        return false;
    }
    void CloseRequest();

    HINTERNET root_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    std::string host_;
    std::string user_;
    std::string password_;
    std::string objectPath_;
    int32_t port_ = 0;
    int type_ = kHttp;
    const char* failure_ = "";
};
