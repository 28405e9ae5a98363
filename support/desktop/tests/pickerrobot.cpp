/*
 * Drives a picker the way a person would, from the work given to thread_ in the constructor, while
 * the call under test waits for its dialog to close. Run looks for the dialog and waits until its
 * folder tree or file-name box exists. It records the owner, caption and static texts into seen_,
 * then hands the dialog to UseFolderBrowser or UseOpenDialog, depending on which view it found. It
 * then waits for the dialog to close and answers an expected message box through a
 * MessageBoxRobot. Only then does it set done_, which Wait returns. Every wait for the dialog
 * shares the timeoutMs_ budget counted from the start of Run.
 */
#include "pickerrobot.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include "msgboxrobot.h"

namespace {

// Window text cut to 1023 characters.
std::string WindowText(HWND window)
{
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Carried to CollectChild through EnumChildWindows' LPARAM as a pointer.
struct Children {
    std::vector<HWND> all;
};

// Returning TRUE keeps the enumeration going until the last child.
BOOL CALLBACK CollectChild(HWND child, LPARAM lParam)
{
    reinterpret_cast<Children*>(lParam)->all.push_back(child);
    return TRUE;
}

// EnumChildWindows reports descendants at every depth, not only direct children, so a class search
// also finds controls nested inside others.
std::vector<HWND> ChildrenOf(HWND dialog)
{
    Children children;
    EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children.all;
}

// Returns the first window below dialog, at any depth, whose class name matches
// case-insensitively; null when none does.
HWND ChildOfClass(HWND dialog, const char* className)
{
    for (HWND child : ChildrenOf(dialog)) {
        if (lstrcmpiA(ClassOf(child).c_str(), className) == 0)
            return child;
    }
    return nullptr;
}

// The edit box a person types the file name into.
HWND FileNameBox(HWND dialog)
{
    // cmb13 is the file-name combo box, and text goes into its inner Edit. Dialogs without it have
    // the edit edt1 instead. A combo without an Edit child is returned itself.
    HWND box = GetDlgItem(dialog, cmb13);
    if (box == nullptr)
        return GetDlgItem(dialog, edt1);
    HWND edit = ChildOfClass(box, "Edit");
    return edit != nullptr ? edit : box;
}

// Reads the item's label into a MAX_PATH buffer; a longer label is cut.
std::string TreeItemText(HWND tree, HTREEITEM item)
{
    char text[MAX_PATH] = "";
    TVITEMA record = {};
    record.mask = TVIF_TEXT;
    record.hItem = item;
    record.pszText = text;
    record.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&record));
    return text;
}

// Posted rather than sent, so the robot does not wait inside the dialog's handling of the button,
// which may open a message box and block there. lParam carries the button's handle, as a real
// click would.
void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

// thread_ is declared last, so action_, timeoutMs_, done_ and seen_ are already built when Run
// starts; declaring it earlier would let Run read members not yet initialized.
PickerRobot::PickerRobot(const PickerAction& action, DWORD timeoutMs)
    : action_(action), timeoutMs_(timeoutMs), done_(false), thread_([this] { Run(); })
{
}

bool PickerRobot::Wait()
{
    thread_.Wait();
    // done_ is set only at the end of Run, after the picker closed and any expected box was
    // answered.
    return done_;
}

void PickerRobot::UseOpenDialog(HWND dialog)
{
    char text[MAX_PATH] = "";
    // Polls every 20 ms for up to 5 s. CDM_GETFOLDERPATH returns the copied length, which stays at
    // or below zero until the dialog has a folder; without one, the stc1 text stands in.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(20)) {
        if (SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof text, reinterpret_cast<LPARAM>(text)) > 0)
            break;
    }
    if (text[0] != 0)
        seen_.folder = text;
    else
        seen_.folder = WindowText(GetDlgItem(dialog, stc1));
    HWND nameBox = FileNameBox(dialog);
    seen_.fileName = WindowText(nameBox);
    if (action_.cancel) {
        Press(dialog, IDCANCEL);
        return;
    }
    if (!action_.typeName.empty()) {
        // Selecting all and clearing first makes the typed name replace the proposal instead of
        // joining it. The unsigned char cast keeps bytes above 127 from becoming negative
        // character codes.
        SendMessageA(nameBox, EM_SETSEL, 0, -1);
        SendMessageA(nameBox, WM_CLEAR, 0, 0);
        for (char c : action_.typeName)
            SendMessageA(nameBox, WM_CHAR, static_cast<unsigned char>(c), 1);
    }
    Press(dialog, IDOK);
}

void PickerRobot::UseFolderBrowser(HWND dialog, HWND tree)
{
    auto selected = [tree] {
        return reinterpret_cast<HTREEITEM>(
            SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    };
    // The browser selects the initial folder some time after it shows (a
    // deep path, or a slow drive listing, takes longer): wait for a selection
    // below the tree's root that holds still. The first listing of the drives
    // in a new 64-bit prefix on a busy machine has taken over 5 s.
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    HTREEITEM item = nullptr;
    DWORD start = GetTickCount(), steadySince = start;
    // For example, the caret moves from root to a drive to Data; each change restarts steadySince.
    // The loop stops once Data has held for 300 ms, or after 30 s with whatever was last seen.
    while (GetTickCount() - start < 30000) {
        HTREEITEM now = selected();
        if (now != item) {
            item = now;
            steadySince = GetTickCount();
        } else if (item != nullptr && item != root && GetTickCount() - steadySince >= 300) {
            break;
        }
        Sleep(20);
    }
    // Recorded before any subfolder is picked, so it names the folder the browser proposed.
    seen_.selectedItem = item != nullptr ? TreeItemText(tree, item) : std::string();
    if (action_.cancel) {
        Press(dialog, IDCANCEL);
        return;
    }
    if (action_.pickSubfolder && item != nullptr) {
        // Expanding fills in the children before the first one is asked for; without a child, OK
        // is pressed on the proposed folder.
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        HTREEITEM child = reinterpret_cast<HTREEITEM>(
            SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        if (child != nullptr)
            SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
    }
    Press(dialog, IDOK);
}

void PickerRobot::Run()
{
    DWORD start = GetTickCount();
    HWND dialog = nullptr;
    // Looks for the dialog every 20 ms until timeoutMs_ runs out; if none appears, done_ stays
    // false.
    while (dialog == nullptr && GetTickCount() - start < timeoutMs_) {
        Sleep(20);
        dialog = FindMessageBox(0);
    }
    if (dialog == nullptr)
        return;
    // A dialog may show before it holds the view a person uses: the folder
    // tree of a folder browser, the file-name box of an open dialog.
    HWND tree = nullptr;
    // Waits up to 10 s for either view; if neither appears, the dialog is handled as an open
    // dialog.
    for (DWORD since = GetTickCount(); GetTickCount() - since < 10000; Sleep(20)) {
        tree = ChildOfClass(dialog, WC_TREEVIEWA);
        if (tree != nullptr || GetDlgItem(dialog, cmb13) != nullptr ||
            GetDlgItem(dialog, edt1) != nullptr)
            break;
    }

    SeenPicker& seen = seen_;
    seen.owner = GetWindow(dialog, GW_OWNER);
    seen.caption = WindowText(dialog);
    for (HWND child : ChildrenOf(dialog)) {
        if (lstrcmpiA(ClassOf(child).c_str(), "Static") == 0)
            seen.texts.push_back(WindowText(child));
    }
    if (tree != nullptr)
        UseFolderBrowser(dialog, tree);
    else
        UseOpenDialog(dialog);

    // The dialog closes once the posted button is handled; this wait is bounded by the same budget
    // from the start of Run.
    while (IsWindow(dialog) && GetTickCount() - start < timeoutMs_)
        Sleep(20);
    if (IsWindow(dialog)) {
        // Left open (a complaint box in front, say): close every dialog so the
        // call under test returns and the test fails instead of hanging.
        for (int round = 0; round < 100 && IsWindow(dialog); ++round) {
            // Each round closes whatever window FindMessageBox returns; 100 rounds of 50 ms give
            // about 5 s, and done_ stays false.
            HWND front = FindMessageBox(0);
            if (front != nullptr)
                PostMessageA(front, WM_CLOSE, 0, 0);
            Sleep(50);
        }
        return;
    }
    if (action_.thenAnswerBox != 0) {
        // The box robot gets what remains of the budget, and at least 1 ms: with a 20000 ms budget
        // and 20500 ms spent, it gets 1 and gives up almost at once.
        DWORD spent = GetTickCount() - start;
        MessageBoxRobot box(action_.thenAnswerBox,
                            spent < timeoutMs_ ? timeoutMs_ - spent : 1);
        if (!box.Wait())
            return;
        seen.boxCaption = box.Seen().caption;
    }
    done_ = true;
}
