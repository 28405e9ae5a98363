// The library's one export.
#pragma once

// Sends the message in the buffer, which on return holds the status text. Its
// capacity is the message's length plus 10 bytes; the status is cut to fit.
extern "C" int __stdcall QSMTP_Email(char* message, const char* server, const char* user,
                                     const char* password, int security, int port);
