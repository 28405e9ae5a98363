// Answers a message box as a person would: waits for a dialog of class
// "#32770" belonging to a process, reads its caption, text and buttons, and
// presses one button by its id. The text read back from a live box loses its
// carriage returns; check exact texts through an ImportHook on MessageBoxA.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "robotthread.h"

struct MessageBoxButton {
    int id;
    std::string text;
};

struct SeenMessageBox {
    std::string caption;
    std::string text;
    std::vector<MessageBoxButton> buttons;
};

class MessageBoxRobot {
public:
    // Starts watching at once. processId 0 means this process.
    explicit MessageBoxRobot(int pressButtonId, DWORD timeoutMs = 15000, DWORD processId = 0);

    // Waits until a box was answered or the time ran out; true when answered.
    bool Wait();
    const SeenMessageBox& Seen() const { return seen_; }

private:
    void Watch();

    int buttonId_;
    DWORD timeoutMs_;
    DWORD processId_;
    bool answered_;
    SeenMessageBox seen_;
    RobotThread thread_;
};

// The first visible "#32770" dialog of a process, or null.
HWND FindMessageBox(DWORD processId);
