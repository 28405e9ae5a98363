/*
 * Pins down ParseAddressList and PrepareMail through examples: which header forms yield which
 * mailboxes, which are refused with a reason, and how a raw message becomes the envelope and the
 * dot-stuffed data sent after DATA.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "smtp/mailtext.h"

namespace {

struct AddressCase {
    const char* value;
    std::vector<std::string> addresses;
};

TEST(AddressList, TakesTheMailboxOutOfEveryCommonForm)
{
    // Each value must parse and give exactly these mailboxes in this order; an empty group or an
    // empty value gives none.
    const AddressCase cases[] = {
        {" bob@example.com", {"bob@example.com"}},
        {" Bob Smith <bob@example.com>", {"bob@example.com"}},
        {" \"Smith, Bob\" <bob@example.com>, ann@example.org", {"bob@example.com", "ann@example.org"}},
        {" ann@example.org; Carl <carl@example.net>;", {"ann@example.org", "carl@example.net"}},
        {" bob@example.com (Bob, at work)", {"bob@example.com"}},
        {" Team: a@example.com, b@example.com;", {"a@example.com", "b@example.com"}},
        {" undisclosed-recipients:;", {}},
        {" Re: Bob <bob@example.com>", {"bob@example.com"}},
        {" <@relay.example:bob@example.com>", {"bob@example.com"}},
        {" \"a<b>\" <x@example.com>", {"x@example.com"}},
        {"", {}},
    };
    for (const AddressCase& c : cases) {
        std::vector<std::string> found;
        std::string reason;
        EXPECT_TRUE(ParseAddressList(c.value, found, reason)) << c.value << ": " << reason;
        EXPECT_EQ(c.addresses, found) << c.value;
    }
}

TEST(AddressList, RefusesWhatIsNoAddressOrCouldBreakTheCommand)
{
    // Each must fail and leave a reason; the CR case would otherwise carry a second RCPT line
    // inside one address.
    const char* bad[] = {
        " Bob Smith bob@example.com",  // name without angle brackets
        " bob",
        " <bob@>",
        " <bob@example.com",
        " \"unclosed <bob@example.com>",
        " <bob@example.com\rRCPT TO:<eve@example.com>",
        " <bob @example.com>",
    };
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        std::vector<std::string> found;
        std::string reason;
        EXPECT_FALSE(ParseAddressList(bad[i], found, reason)) << bad[i];
        EXPECT_FALSE(reason.empty());
    }
}

// EXPECT_TRUE only records a failure, so the helper still returns whatever mail holds.
PreparedMail Prepare(const std::string& text)
{
    PreparedMail mail;
    std::string reason;
    EXPECT_TRUE(PrepareMail(text.data(), text.size(), mail, reason)) << reason;
    return mail;
}

TEST(PrepareMail, EnvelopeFromHeadersAndBccLeftOutOfTheData)
{
    // To, cc and BCC count whatever their case, the folded BCC continuation included, in header
    // order; the To line after the blank line is body.
    PreparedMail mail = Prepare(
        "From: \"Ann Accounts\" <ann@example.com>\r\n"
        "To: Bob <bob@example.com>, carl@example.com\r\n"
        "cc: Dee <dee@example.com>\r\n"
        "BCC: eve@example.com,\r\n"
        "  Fay <fay@example.com>\r\n"
        "Subject: Invoice\r\n"
        "\r\n"
        "To: not@a.recipient\r\n"
        "Thanks.\r\n");
    EXPECT_EQ("ann@example.com", mail.sender);
    EXPECT_EQ((std::vector<std::string>{"bob@example.com", "carl@example.com", "dee@example.com",
                                        "eve@example.com", "fay@example.com"}),
              mail.recipients);
    // The BCC header and its continuation leave the data, and the terminating dot line is
    // appended.
    EXPECT_EQ(
        "From: \"Ann Accounts\" <ann@example.com>\r\n"
        "To: Bob <bob@example.com>, carl@example.com\r\n"
        "cc: Dee <dee@example.com>\r\n"
        "Subject: Invoice\r\n"
        "\r\n"
        "To: not@a.recipient\r\n"
        "Thanks.\r\n"
        ".\r\n",
        mail.data);
    EXPECT_FALSE(mail.eightBit);
}

TEST(PrepareMail, LineEndsBecomeCrLfAndLeadingDotsAreDoubled)
{
    // The second recipient differs only in case and is expected to be dropped.
    PreparedMail mail = Prepare("From: a@x.com\nTo: b@x.com, B@X.COM\n\n.\n..two\rlast \xE9");
    EXPECT_EQ((std::vector<std::string>{"b@x.com"}), mail.recipients);
    // LF and a lone CR both become CRLF, a line starting with a dot gets one more, the last line
    // gains its CRLF, and the byte above 0x7F sets eightBit.
    EXPECT_EQ("From: a@x.com\r\nTo: b@x.com, B@X.COM\r\n\r\n..\r\n...two\r\nlast \xE9\r\n.\r\n", mail.data);
    EXPECT_TRUE(mail.eightBit);
}

TEST(PrepareMail, TextEndsAtItsFirstNul)
{
    const char text[] = "From: a@x.com\r\nTo: b@x.com\r\n\r\nbody\0Bcc: c@x.com\r\n";
    PreparedMail mail;
    std::string reason;
    // sizeof text - 1 drops only the array's own terminator; the embedded NUL stays within length,
    // yet the Bcc after it adds nothing.
    ASSERT_TRUE(PrepareMail(text, sizeof text - 1, mail, reason));
    EXPECT_EQ(1u, mail.recipients.size());
    EXPECT_EQ("From: a@x.com\r\nTo: b@x.com\r\n\r\nbody\r\n.\r\n", mail.data);
}

TEST(PrepareMail, MissingSenderRecipientOrBadAddressIsRefusedWithAReason)
{
    // No From; a To only in the body; a To holding just a name; an empty sender in angle brackets.
    const char* texts[] = {
        "To: b@x.com\r\n\r\nbody",
        "From: a@x.com\r\n\r\nTo: b@x.com",
        "From: a@x.com\r\nTo: Bob Smith\r\n\r\nbody",
        "From: <>\r\nTo: b@x.com\r\n\r\n",
    };
    for (const char* text : texts) {
        PreparedMail mail;
        std::string reason;
        EXPECT_FALSE(PrepareMail(text, std::strlen(text), mail, reason)) << text;
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
