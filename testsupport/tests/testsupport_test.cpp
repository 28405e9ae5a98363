// The test tools themselves: import interception, the message-box robot and
// the registry helpers.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

#include "importhook.h"
#include "msgboxrobot.h"
#include "testregistry.h"

namespace {

// One shared record of the last hooked call, reset at the start of each test that reads it.
struct SeenCall {
    int calls = 0;
    std::string text, caption;
    UINT type = 0;
} g_call;

int WINAPI RecordingMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    ++g_call.calls;
    g_call.text = text;
    g_call.caption = caption;
    g_call.type = type;
    // Returns IDNO so the test can tell that the hook's answer reached the caller.
    return IDNO;
}

TEST(ImportHook, ReplacesAndRestoresAnImport)
{
    g_call = SeenCall();
    {
        ImportHook hook("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
        ASSERT_TRUE(hook.Installed());
        EXPECT_NE(hook.Original<void*>(), nullptr);
        // The hook is in place here, so this call reaches RecordingMessageBox rather than showing
        // a box.
        EXPECT_EQ(MessageBoxA(nullptr, "Line one\r\rLine two", "Caption", MB_YESNO | MB_ICONSTOP),
                  IDNO);
    }
    // Read after the scope ends, so restoring the import does not change what was recorded.
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.text, "Line one\r\rLine two");
    EXPECT_EQ(g_call.caption, "Caption");
    EXPECT_EQ(g_call.type, static_cast<UINT>(MB_YESNO | MB_ICONSTOP));
}

// A separate function: within one function the compiler may reuse the import
// address it loaded before the hook was removed.
TEST(ImportHook, PutsTheImportBack)
{
    g_call = SeenCall();
    {
        ImportHook hook("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
    }
    // With the hook gone a real box appears; the robot answers IDOK so the call returns, and calls
    // staying 0 shows that the recorder was not reached.
    MessageBoxRobot robot(IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "real", "Real box", MB_OK), IDOK);
    EXPECT_TRUE(robot.Wait());
    EXPECT_EQ(g_call.calls, 0);
}

TEST(ImportHook, UnknownImportIsNotInstalled)
{
    ImportHook hook("user32.dll", "NoSuchFunctionAnywhere", reinterpret_cast<void*>(RecordingMessageBox));
    EXPECT_FALSE(hook.Installed());
}

TEST(MessageBoxRobot, ReadsTheBoxAndPressesTheButton)
{
    struct Case {
        UINT type;
        int press;
    } cases[] = {{MB_YESNO, IDYES}, {MB_YESNO, IDNO}, {MB_OKCANCEL, IDCANCEL}};
    for (const Case& c : cases) {
        MessageBoxRobot robot(c.press);
        int answer = MessageBoxA(nullptr, "Is the data file open elsewhere?", "Question", c.type);
        ASSERT_TRUE(robot.Wait());
        EXPECT_EQ(answer, c.press);
        EXPECT_EQ(robot.Seen().caption, "Question");
        EXPECT_EQ(robot.Seen().text, "Is the data file open elsewhere?");
        EXPECT_EQ(robot.Seen().buttons.size(), 2u);
    }
}

TEST(MessageBoxRobot, GivesUpWhenNoBoxAppears)
{
    MessageBoxRobot robot(IDOK, 300);
    // No box is ever shown, so Wait must give up and return false rather than block.
    EXPECT_FALSE(robot.Wait());
}

// A write that fails names the test's line, not the helper's.
TEST(RegistryHelpers, AFailedWriteIsReportedAtTheCallersLine)
{
    ::testing::TestPartResultArray failures;
    int line = 0;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // Set to the next line so it equals the __LINE__ that the macro on that line passes.
        line = __LINE__ + 1;
        // 0x1234 is not an open key, so creating it fails; the fake reporter captures that failure
        // so this test does not fail because of it.
        bool written = WriteRegText(reinterpret_cast<HKEY>(0x1234), "Key", "Name", "text");
        EXPECT_FALSE(written);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.GetTestPartResult(0).line_number(), line);
    EXPECT_STREQ(failures.GetTestPartResult(0).file_name(), __FILE__);
}

TEST(RegistryHelpers, KeptValuesComeBackWithTheirTypeAndNewKeysGo)
{
    const char kKey[] = "Software\\QuillTestSupport";
    const std::string deeper = std::string(kKey) + "\\New\\Deeper";
    // Clears leftovers from earlier runs, so that when Add runs only "New" and "Deeper" are
    // missing on the path and get recorded.
    DeleteRegKey(HKEY_CURRENT_USER, kKey);
    const RegValue expandable = TextValue("%TEMP%\\x", REG_EXPAND_SZ);
    ASSERT_TRUE(WriteRegValue(HKEY_CURRENT_USER, kKey, "Text", expandable));
    {
        KeptRegistryValues kept;
        kept.Add(HKEY_CURRENT_USER, kKey, "Text");
        kept.Add(HKEY_CURRENT_USER, kKey, "Absent");
        kept.Add(HKEY_CURRENT_USER, deeper, "");
        ASSERT_TRUE(WriteRegNumber(HKEY_CURRENT_USER, kKey, "Text", 7));
        ASSERT_TRUE(WriteRegText(HKEY_CURRENT_USER, kKey, "Absent", "now there"));
        ASSERT_TRUE(WriteRegText(HKEY_CURRENT_USER, deeper, "", "new"));
        EXPECT_EQ(RegNumber(HKEY_CURRENT_USER, kKey, "Text"), 7);
        // REG_DWORD is 4, so RegText reports the changed type instead of text.
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kKey, "Text"), "(type 4)");
    }
    // By now the destructor has put back REG_EXPAND_SZ with its bytes, deleted "Absent", and
    // removed Deeper and then New; kKey existed when Add ran, so it stays.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kKey, "Text"), expandable);
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kKey, "Absent"), "(absent)");
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, std::string(kKey) + "\\New"));
    EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, kKey), std::vector<std::string>());
    DeleteRegKey(HKEY_CURRENT_USER, kKey);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kKey));
}

}  // namespace
