/*
 * Checks FormatLogLine and LogLevelName on their own, with no clock, file or setting: fixed
 * columns, level names and the message length cap.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/logline.h"

namespace {

TEST(LogLine, ExactLayout)
{
    // Renewal.dll is 11 characters plus 14 spaces for the 25-wide source field; GetDataFilePath is
    // 15 plus 15 for the 30-wide routine field.
    EXPECT_EQ(FormatLogLine(9, 5, 3, 7, "Renewal.dll", "GetDataFilePath", 1, "Started"),
              "[09:05:03.007]\t[Renewal.dll" + std::string(14, ' ') + " - GetDataFilePath" +
                  std::string(15, ' ') + "]\tERROR\tStarted\n");
    EXPECT_EQ(FormatLogLine(23, 59, 59, 999, "", "", 0, ""),
              "[23:59:59.999]\t[" + std::string(25, ' ') + " - " + std::string(30, ' ') +
                  "]\tINFO \t\n");
}

TEST(LogLine, LevelsAndTextsOutsideTheUsualRange)
{
    const struct {
        int level;
        const char* name;
    } levels[] = {{0, "INFO"}, {1, "ERROR"}, {2, "FATAL"}, {3, "INFO"}, {-1, "INFO"}};
    for (const auto& c : levels)
        EXPECT_STREQ(LogLevelName(c.level), c.name) << c.level;

    // A percent sign in the message or the names is text, not a placeholder.
    std::string line = FormatLogLine(0, 0, 0, 0, "%s%n", "%d", 2, "100% %s done");
    EXPECT_NE(line.find("[%s%n"), std::string::npos);
    EXPECT_NE(line.find("\tFATAL\t100% %s done\n"), std::string::npos);

    std::string source(40, 's');
    line = FormatLogLine(1, 2, 3, 4, source.c_str(), "R", 0, "m");
    EXPECT_EQ(line, "[01:02:03.004]\t[" + source + " - R" + std::string(29, ' ') + "]\tINFO \tm\n");

    // Null texts come out as empty fields.
    line = FormatLogLine(1, 2, 3, 4, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(line.substr(line.size() - 9), "]\tINFO \t\n");
}

TEST(LogLine, LongMessageIsCut)
{
    std::string message(5000, 'm');
    std::string line = FormatLogLine(0, 0, 0, 0, "S", "R", 0, message.c_str());
    size_t start = line.rfind('\t') + 1;
    EXPECT_EQ(line.substr(start), std::string(4094, 'm') + "\n");
}

}  // namespace
