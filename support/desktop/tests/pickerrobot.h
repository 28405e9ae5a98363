// Uses a live file-open dialog or folder browser of this process the way a
// person would: waits for it, reads what it proposes, types a file name or
// picks a subfolder, and presses OK (Open) or Cancel.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "robotthread.h"

struct PickerAction {
    bool cancel = false;
    // Open dialog: typed into the file-name box before Open (empty: keep the
    // proposed name).
    std::string typeName;
    // Folder browser: select the first subfolder of the proposed folder.
    bool pickSubfolder = false;
    // A message box expected after the picker closes: the button to press.
    int thenAnswerBox = 0;
};

struct SeenPicker {
    HWND owner = nullptr;
    std::string caption;
    std::vector<std::string> texts;  // every static text of the dialog
    // Open dialog: the proposed name and the folder it shows.
    std::string fileName;
    std::string folder;
    // Folder browser: the name of the selected folder in the tree.
    std::string selectedItem;
    // The message box that followed, when one was expected.
    std::string boxCaption;
};

class PickerRobot {
public:
    explicit PickerRobot(const PickerAction& action, DWORD timeoutMs = 20000);

    // Waits until the robot is done; true when it found and used a picker
    // (and answered the box that followed, when one was expected).
    bool Wait();
    const SeenPicker& Seen() const { return seen_; }

private:
    void Run();
    void UseOpenDialog(HWND dialog);
    void UseFolderBrowser(HWND dialog, HWND tree);

    PickerAction action_;
    DWORD timeoutMs_;
    bool done_;
    SeenPicker seen_;
    RobotThread thread_;
};
