/*
 * Finds and answers a dialog from a watcher thread. The constructor starts a RobotThread running
 * Watch. Watch polls every 20 ms, until the timeout, for the first visible "#32770" window of the
 * chosen process. It records that window's caption, its static text (id 0xFFFF) and its buttons in
 * seen_, then posts a click on the requested button. Wait joins the thread before answered_ is
 * read, so answered_ and Seen() are final once Wait returns.
 */
#include "msgboxrobot.h"

namespace {

struct FindState {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM lParam)
{
    auto* state = reinterpret_cast<FindState*>(lParam);
    char className[32] = "";
    GetClassNameA(window, className, sizeof className);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Any visible dialog of the process matches, not only message boxes; the first one that
    // EnumWindows reaches wins.
    if (owner == state->processId && lstrcmpA(className, "#32770") == 0 &&
        IsWindowVisible(window)) {
        state->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectButton(HWND child, LPARAM lParam)
{
    auto* buttons = reinterpret_cast<std::vector<MessageBoxButton>*>(lParam);
    char className[32] = "";
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Button") == 0) {
        char text[256] = "";
        GetWindowTextA(child, text, sizeof text);
        buttons->push_back({GetDlgCtrlID(child), text});
    }
    return TRUE;
}

}  // namespace

HWND FindMessageBox(DWORD processId)
{
    // A processId of 0 stands for the calling process.
    FindState state = {processId ? processId : GetCurrentProcessId(), nullptr};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

MessageBoxRobot::MessageBoxRobot(int pressButtonId, DWORD timeoutMs, DWORD processId)
    : buttonId_(pressButtonId),
      timeoutMs_(timeoutMs),
      processId_(processId ? processId : GetCurrentProcessId()),
      answered_(false),
      thread_([this] { Watch(); })
{
}

bool MessageBoxRobot::Wait()
{
    thread_.Wait();
    return answered_;
}

void MessageBoxRobot::Watch()
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs_) {
        HWND box = FindMessageBox(processId_);
        if (box != nullptr) {
            Sleep(50);  // let the box finish laying itself out
            char text[4096] = "";
            GetWindowTextA(box, text, sizeof text);
            seen_.caption = text;
            text[0] = 0;
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            seen_.text = text;
            EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&seen_.buttons));
            HWND button = GetDlgItem(box, buttonId_);
            // Posted rather than sent, so the watcher never blocks on the box's thread; the
            // WM_COMMAND carries the button's id, BN_CLICKED and the button handle.
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId_, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            answered_ = true;
            return;
        }
        Sleep(20);
    }
}
