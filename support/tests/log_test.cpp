/*
 * Drives LogQM and DebugLog end to end: entries go to QMInst.log in the roaming application-data
 * folder only when EnableDebugLog is set. SetUp deletes the file and hooks GetLocalTime with
 * FixedLocalTime so every entry carries 09:05:03.007; TearDown removes the hook, the file and the
 * setting. Each test compares the whole file with lines built through Padded.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "common/settingsreader.h"
#include "importhook.h"
#include "process.h"
#include "support/log.h"
#include "support/settingswriter.h"

namespace {

void WINAPI FixedLocalTime(LPSYSTEMTIME now)
{
    ZeroMemory(now, sizeof *now);
    now->wYear = 2014;
    now->wMonth = 3;
    now->wDay = 5;
    now->wHour = 9;
    now->wMinute = 5;
    now->wSecond = 3;
    now->wMilliseconds = 7;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[MAX_PATH] = "";
        ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE));
        path_ = std::string(folder) + "\\QMInst.log";
        DeleteFileA(path_.c_str());
        clock_.reset(new ImportHook("kernel32.dll", "GetLocalTime",
                                    reinterpret_cast<void*>(FixedLocalTime)));
        ASSERT_TRUE(clock_->Installed());
    }
    void TearDown() override
    {
        clock_.reset();
        DeleteFileA(path_.c_str());
        RemoveSetting(kSettingEnableDebugLog);
    }
    std::string Contents()
    {
        std::string text;
        return ReadWholeFile(path_, text) ? text : "(no file)";
    }
    std::string path_;
    std::unique_ptr<ImportHook> clock_;
};

std::string Padded(const std::string& text, size_t width)
{
    // Pads with spaces on the right up to width and leaves longer text whole, matching the
    // 25-column source and 30-column routine fields.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

TEST_F(LogTest, OnlyAShortEnableDebugLogValueTurnsLoggingOn)
{
    // Any value of one to nine characters turns logging on whatever it says, even N or 0; no
    // value, an empty one or ten characters leave the file uncreated.
    const struct {
        const char* value;  // null: no value at all
        bool on;
    } cases[] = {
        {nullptr, false}, {"", false},          {"N", true},
        {"0", true},      {"123456789", true},  {"1234567890", false},
    };
    for (const auto& c : cases) {
        RemoveSetting(kSettingEnableDebugLog);
        if (c.value != nullptr)
            WriteSetting(kSettingEnableDebugLog, c.value, 1);
        DeleteFileA(path_.c_str());
        // LogQM returns 0 whether or not it wrote.
        EXPECT_EQ(LogQM("S", "R", 0, "M"), 0);
        EXPECT_EQ(GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES, c.on)
            << (c.value ? c.value : "(none)");
    }
}

TEST_F(LogTest, EntriesByteForByte)
{
    WriteSetting(kSettingEnableDebugLog, "Y", 1);
    std::string source40(40, 's');

    EXPECT_EQ(LogQM("Renewal.dll", "GetDataFilePath", 1, "Started"), 0);
    EXPECT_EQ(LogQM("Renewal.dll", "GetDataFilePath", 0, "100% %s %d %n"), 0);
    EXPECT_EQ(LogQM(source40.c_str(), "R", 2, "whole"), 0);
    EXPECT_EQ(LogQM("S", "R", 7, "unknown level"), 0);
    EXPECT_EQ(DebugLog("Quillmark32", "GetDataPath", 0, "Found DataFilePath: %s", "C:\\Q"), 0);

    const std::string head = "[09:05:03.007]\t[";
    // Levels 0, 1 and 2 read INFO, ERROR and FATAL, and 7 falls back to INFO. LogQM writes its
    // message literally, percent signs included, while DebugLog formats it printf-style. Each
    // entry ends in CR LF, and the 40-character source is not cut.
    const std::string expected =
        head + Padded("Renewal.dll", 25) + " - " + Padded("GetDataFilePath", 30) +
        "]\tERROR\tStarted\r\n" +
        head + Padded("Renewal.dll", 25) + " - " + Padded("GetDataFilePath", 30) +
        "]\tINFO \t100% %s %d %n\r\n" +
        head + source40 + " - " + Padded("R", 30) + "]\tFATAL\twhole\r\n" +
        head + Padded("S", 25) + " - " + Padded("R", 30) + "]\tINFO \tunknown level\r\n" +
        head + Padded("Quillmark32", 25) + " - " + Padded("GetDataPath", 30) +
        "]\tINFO \tFound DataFilePath: C:\\Q\r\n";
    EXPECT_EQ(Contents(), expected);
}

TEST_F(LogTest, LongMessagesAreCut)
{
    WriteSetting(kSettingEnableDebugLog, "Y", 1);
    std::string message(6000, 'm');
    LogQM("S", "R", 0, message.c_str());
    DebugLog("S", "R", 0, "%s", message.c_str());
    std::string text = Contents();
    // Both paths cut a 6000-character message to 4094 characters.
    std::string line = "[09:05:03.007]\t[" + Padded("S", 25) + " - " + Padded("R", 30) +
                       "]\tINFO \t" + std::string(4094, 'm') + "\r\n";
    EXPECT_EQ(text, line + line);
}

}  // namespace
