#include "webtest.h"

#include <winsock2.h>

#include <cstdlib>

#include "process.h"

namespace {

int EnvPort(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

}  // namespace

int HttpPort()
{
    return EnvPort("QUILL_HTTP_PORT");
}

int FtpPort()
{
    return EnvPort("QUILL_FTP_PORT");
}

std::string ServerUrl(const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(HttpPort()) + path;
}

int ClosedPort()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    int size = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    closesocket(s);
    WSACleanup();
    return port;
}

std::string RequestLog()
{
    const char* log = std::getenv("QUILL_HTTP_LOG");
    std::string contents;
    if (log != nullptr)
        ReadWholeFile(WinPath(log), contents);
    return contents;
}
