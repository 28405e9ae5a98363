/*
 * Checks that ArgumentsAfterProgramName skips the program name, quoted or not, and the spaces and
 * tabs after it, returning the rest of the same string.
 */
#include <gtest/gtest.h>

#include <string>

#include "commandline.h"

namespace {

TEST(ArgumentsAfterProgramName, WindowsRulesWithBytesAbove127)
{
    // A closing quote ends the program name even with no blank after it; an unclosed quote takes
    // the whole line as the name, leaving no arguments.
    struct Case {
        std::string commandLine, arguments;
    } cases[] = {
        {"prog.exe -LOGGING x", "-LOGGING x"},
        {"prog.exe", ""},
        {"prog.exe \t  \t", ""},
        {"\"C:\\Program Files\\prog.exe\" /demo", "/demo"},
        {"\"C:\\Program Files\\prog.exe\"/demo", "/demo"},
        {"\"C:\\unclosed quote\\prog.exe /demo", ""},
        {"prog.exe\t\t-CMD=\"K\"", "-CMD=\"K\""},
        // Bytes above 127 belong to the program name or the arguments, never to
        // the blanks between them.
        {"C:\\\xC9t\xE9\\prog.exe -LOGGING -WAIT=1", "-LOGGING -WAIT=1"},
        {"prog.exe \x93" "C:\\My Data\\Books.accdb\x94 /runtime",
         "\x93" "C:\\My Data\\Books.accdb\x94 /runtime"},
        {"\"C:\\Donn\xE9" "es\\prog.exe\" \xA0x", "\xA0x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArgumentsAfterProgramName(c.commandLine.c_str()), c.arguments) << c.commandLine;
    // A null command line gives an empty string, not a null pointer.
    EXPECT_STREQ(ArgumentsAfterProgramName(nullptr), "");
}

}  // namespace
