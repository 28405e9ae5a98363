// What the web tests share: the loopback server the test runs beside.
#pragma once
#include <string>

// The ports the server listens on (0 when the test runs without it).
int HttpPort();
int FtpPort();
// "http://127.0.0.1:<port>" + path.
std::string ServerUrl(const std::string& path);
// A loopback port with nothing listening.
int ClosedPort();
// The request lines the server has recorded so far.
std::string RequestLog();
