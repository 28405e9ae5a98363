// The message text as the front end writes it, turned into what SMTP needs:
// the envelope (sender and every recipient) and the DATA payload.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct PreparedMail {
    std::string sender;                   // address of the first "From:" address
    std::vector<std::string> recipients;  // "To:", "Cc:" and "Bcc:", each once
    std::string data;        // CRLF lines, dot-stuffed, "Bcc:" left out, ending ".\r\n"
    bool eightBit = false;   // a byte above 127 occurs in the data
};

// Fills mail from the text (which ends at its first NUL or at length). On
// failure gives false and a short plain reason for the user.
bool PrepareMail(const char* text, size_t length, PreparedMail& mail, std::string& reason);

// The addresses of one header's value (display names, comments, quoted
// strings and groups allowed; "," or ";" between addresses). False with a
// reason when a part is not a plain address.
bool ParseAddressList(const std::string& value, std::vector<std::string>& addresses,
                      std::string& reason);
