/*
 * Table-driven tests of the queue-file text helpers: CheckQueueText outcome codes, recipient and
 * sender extraction, and the status and remaining text from TakeDescriptionLine. They also cover
 * LeadingShort parsing, the fixed reason and error messages, and the folder paths built by
 * ChooseEmailMode, BaseFolderFromSettings, QueuePattern and QueueFilePath. Each row's name or
 * input is streamed into its failure message, so a failing row can be told apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queuetext.h"

namespace {

// One CheckQueueText input and the outcome code it must return; name labels the row in failure
// output.
struct CheckCase {
    const char* name;
    const char* text;
    int outcome;
};

TEST(QueueText, RecipientThenSender)
{
    // The rows fix the length limits: three letters at the end of the text fail and four pass.
    // "To: " inside "Reply-To: " counts, and lower-case "to: " does not. Empty text reports the
    // missing recipient rather than the missing sender.
    const CheckCase cases[] = {
        {"bracketed pair", "From: A <a@b.c>\r\nTo: <x@y.z>\r\n", kQueueReady},
        {"bare recipient", "From: <a@b.c>\r\nTo: x@y.z\r\n", kQueueReady},
        {"no To", "From: <a@b.c>\r\nSubject: s\r\n", kQueueNoRecipient},
        {"two-letter recipient", "From: <a@b.c>\r\nTo: <ab>\r\n", kQueueNoRecipient},
        {"three letters at the end", "From: <a@b.c>\r\nTo: abc", kQueueNoRecipient},
        {"four letters at the end", "From: <a@b.c>\r\nTo: abcd", kQueueReady},
        {"To: as the tail of another header", "From: <a@b.c>\r\nReply-To: <x@y.z>\r\n",
         kQueueReady},
        {"to: in lower case", "From: <a@b.c>\r\nto: <x@y.z>\r\n", kQueueNoRecipient},
        {"no From", "To: <x@y.z>\r\n", kQueueNoSender},
        {"short sender", "From: <a@b>\r\nTo: <x@y.z>\r\n", kQueueNoSender},
        // The bare sender is followed by a bracketed recipient: that one counts.
        {"bare sender, later bracket", "From: a@b.c\r\nTo: <x@y.z>\r\n", kQueueReady},
        // No "<" anywhere after "From: ": a missing sender, not a pass.
        {"bare sender, no bracket after", "To: <x@y.z>\r\nFrom: a@b.c\r\n", kQueueNoSender},
        {"bracket only before From", "To: <x@y.z>\r\nFrom: a@b.c", kQueueNoSender},
        {"empty text", "", kQueueNoRecipient},
    };
    for (const CheckCase& c : cases)
        EXPECT_EQ(CheckQueueText(c.text), c.outcome) << c.name;

    EXPECT_EQ(FindRecipient("To: <x@y.z>\r\n"), "x@y.z");
    EXPECT_EQ(FindRecipient("To: x@y.z\nCc: q"), "x@y.z");
    // When no bracket follows "From: " directly, the sender found is the next bracketed address,
    // here the recipient's.
    EXPECT_EQ(FindSender("From: Me me@b.c\r\nTo: <x@y.z>"), "x@y.z");
}

// status is the text TakeDescriptionLine must return, and rest is what must remain at the start of
// the buffer afterwards.
struct DescriptionCase {
    const char* name;
    std::string text;
    std::string status;
    std::string rest;
};

TEST(QueueText, DescriptionLine)
{
    const std::string headers = "From: <a@b.c>\r\nTo: <x@y.z>\r\nSubject: Hi\r\n\r\nBody";
    const std::string longLine(300, 'd');
    // Worked limit: after the 9-character "Sending: " prefix, a 300-character first line keeps
    // only its first 253 characters, while a 253-character line comes through whole. Rows that
    // report "Sending Email" leave the buffer exactly as it was.
    const DescriptionCase cases[] = {
        {"CR LF line", "Invoice 12\r\n" + headers, "Sending: Invoice 12", headers},
        // A line feed alone ends the line; its last character is kept.
        {"LF alone", "Invoice 12\n" + headers, "Sending: Invoice 12", headers},
        {"300 characters", longLine + "\r\n" + headers,
         "Sending: " + longLine.substr(0, 253), headers},
        {"253 characters and CR", longLine.substr(0, 253) + "\r\n" + headers,
         "Sending: " + longLine.substr(0, 253), headers},
        {"Subject first", "Subject: Hi\r\nFrom: <a@b.c>\r\n", "Sending Email",
         "Subject: Hi\r\nFrom: <a@b.c>\r\n"},
        {"From line as description", headers, "Sending: From: <a@b.c>",
         headers.substr(15)},
        {"no Subject", "Line\r\nFrom: <a@b.c>\r\n", "Sending Email", "Line\r\nFrom: <a@b.c>\r\n"},
        {"no line feed", "Subject: Hi", "Sending Email", "Subject: Hi"},
        {"line feed first", "\nSubject: Hi", "Sending Email", "\nSubject: Hi"},
        {"Subject inside the first line", "Re Subject: x\r\nTo: <x@y.z>\r\n", "Sending Email",
         "Re Subject: x\r\nTo: <x@y.z>\r\n"},
        {"empty line before Subject", "\r\nSubject: Hi", "Sending: ", "Subject: Hi"},
    };
    for (const DescriptionCase& c : cases) {
        std::vector<char> buffer(c.text.begin(), c.text.end());
        // The copy has no terminator of its own, so the padding NUL-terminates it and leaves spare
        // zero bytes after it.
        buffer.resize(buffer.size() + 10, '\0');
        EXPECT_EQ(TakeDescriptionLine(buffer.data()), c.status) << c.name;
        // The line is taken in place: the remaining text must now begin at the buffer's first
        // byte.
        EXPECT_EQ(std::string(buffer.data()), c.rest) << c.name;
    }
}

TEST(QueueText, LeadingShort)
{
    const struct {
        const char* text;
        short value;
    } cases[] = {
        {"", 0}, {"abc", 0}, {"587", 587}, {"+25", 25}, {"-3", -3}, {"465x", 465},
        {" 25", 0}, {"65536", 0}, {"65537", 1}, {"32768", -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadingShort(c.text), c.value) << c.text;
}

TEST(QueueText, ReasonsAndMessages)
{
    const char* path = "C:\\Q\\Email\\m.txt";
    EXPECT_EQ(ReasonText(kQueueCannotOpen, path),
              "Can't open C:\\Q\\Email\\m.txt. You may need to delete this file manually.");
    EXPECT_EQ(ReasonText(kQueueEmpty, path),
              "C:\\Q\\Email\\m.txt is missing all details. You may need to delete this file "
              "manually.");
    // The exact punctuation is fixed by these checks: the missing-recipient text ends with a
    // period and the missing-sender text does not.
    EXPECT_EQ(ReasonText(kQueueNoRecipient, path), "Missing a To Email Address in C:\\Q\\Email\\m.txt.");
    EXPECT_EQ(ReasonText(kQueueNoSender, path), "Missing a From Email Address in C:\\Q\\Email\\m.txt");
    EXPECT_EQ(RejectedMessage("R"),
              "Could not send email.  You will need to fix the problem and send it again.\n\n"
              "Reason:\n\nR");
    // The number passed in appears in parentheses on the first line.
    EXPECT_EQ(TimedOutMessage(13),
              "Request timed out (13).\n\n   1). Check that the SMTP server is correct.\n   2). "
              "Your ISP might be having problems, try sending again later.");
}

TEST(QueueText, Modes)
{
    // An "\Email\" folder in the pattern selects folder mode. The base folder is the part before
    // "\Email", and QueueFilePath puts a file name back under that base folder's Email subfolder.
    EmailMode folder = ChooseEmailMode("C:\\Books\\Email\\*.txt");
    EXPECT_FALSE(folder.singleFile);
    EXPECT_FALSE(folder.fromSettings);
    EXPECT_EQ(folder.pattern, "C:\\Books\\Email\\*.txt");
    EXPECT_EQ(folder.baseFolder, "C:\\Books");
    EXPECT_EQ(QueueFilePath(folder.baseFolder, "a.txt"), "C:\\Books\\Email\\a.txt");

    // The folder name is matched by case: lower-case "email" selects single-file mode and keeps
    // the pattern as given.
    EmailMode lower = ChooseEmailMode("C:\\Books\\email\\*.txt");
    EXPECT_TRUE(lower.singleFile);
    EXPECT_EQ(lower.pattern, "C:\\Books\\email\\*.txt");

    // An empty argument takes the folder from settings, and a pattern that starts with "\Email"
    // has an empty base folder.
    EXPECT_TRUE(ChooseEmailMode("").fromSettings);
    EXPECT_TRUE(ChooseEmailMode("\\Email\\*.txt").baseFolder.empty());

    // One trailing backslash is dropped from the first setting; when the first setting is empty,
    // the second is used unchanged.
    EXPECT_EQ(BaseFolderFromSettings("C:\\Q\\", "D:\\P\\"), "C:\\Q");
    EXPECT_EQ(BaseFolderFromSettings("C:\\Q\\\\", ""), "C:\\Q\\");
    EXPECT_EQ(BaseFolderFromSettings("", "D:\\P\\"), "D:\\P\\");
    EXPECT_EQ(QueuePattern("C:\\Q"), "C:\\Q\\Email\\*.txt");
}

}  // namespace
