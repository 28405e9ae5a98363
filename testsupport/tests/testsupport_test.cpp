// The test tools themselves: import interception and the message-box robot.
#include <gtest/gtest.h>

#include <string>

#include "importhook.h"
#include "msgboxrobot.h"

namespace {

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
    return IDNO;
}

TEST(ImportHook, ReplacesAndRestoresAnImport)
{
    g_call = SeenCall();
    {
        ImportHook hook("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordingMessageBox));
        ASSERT_TRUE(hook.Installed());
        EXPECT_NE(hook.Original<void*>(), nullptr);
        EXPECT_EQ(MessageBoxA(nullptr, "Line one\r\rLine two", "Caption", MB_YESNO | MB_ICONSTOP),
                  IDNO);
    }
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
    EXPECT_FALSE(robot.Wait());
}

}  // namespace
