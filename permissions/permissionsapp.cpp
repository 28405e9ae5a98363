/*
 * Runs the permission reset behind a window that is never shown. RunPermissionsProgram stores the
 * instance and the progress choice in globals, registers a class, creates the window and sets a
 * timer. MainWindowProc's first WM_TIMER kills that timer, calls RunPermissionReset and destroys
 * the window; WM_DESTROY then posts the quit message that ends the loop. RunPermissionReset resets
 * each reduced classes key, stepping an optional modeless progress dialog, and then the machine
 * keys. InitProgressControl runs before the window exists, so the dialog's progress bar class is
 * ready when the timer fires.
 */
#include "permissionsapp.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "keyreset.h"
#include "reducedkeys.h"
#include "resource.h"

namespace {

const UINT_PTR kResetTimer = 0x800;
// The reset waits this long after the window is created; the program tests check that at least 150
// ms pass before it runs.
const UINT kResetDelayMs = 200;

// Both are set by RunPermissionsProgram before the window exists, because MainWindowProc has no
// other way to receive them.
HINSTANCE g_instance = nullptr;
bool g_showProgress = true;

void RunPermissionReset(HINSTANCE instance, bool showProgress);

HICON SmallIcon(HINSTANCE instance)
{
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_PERMISSIONS), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

// Only sets the dialog up; returning FALSE for other messages leaves them to the default dialog
// handling.
INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        HINSTANCE instance =
            reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
        SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon(instance)));
        // Stopping half-way would leave some keys reset and others not.
        DeleteMenu(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND);
        DrawMenuBar(dialog);
        HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
        // lParam is the number of reduced keys, passed through CreateDialogParamA. The range is 0
        // to count+1 and the bar starts at 1, so one PBM_STEPIT per key ends it full: with 3 keys
        // the range is 0..4, and three steps move it from 1 to 4.
        SendMessageA(bar, PBM_SETRANGE32, 0, lParam + 1);
        SendMessageA(bar, PBM_SETSTEP, 1, 0);
        SendMessageA(bar, PBM_SETPOS, 1, 0);
        return TRUE;
    }
    case WM_DESTROY:
        EndDialog(dialog, 0);
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        // The timer is killed first, so the reset, which runs inside this handler, happens only
        // once.
        KillTimer(window, wParam);
        RunPermissionReset(g_instance, g_showProgress);
        // Destroying the window leads to WM_DESTROY and the quit message, so the program ends as
        // soon as the reset is done.
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// The program runs elevated from the temporary folder, where anyone may have
// put a DLL of the same name; the common controls are not among the DLLs
// Windows always takes from its own folder, so they are loaded by full path.
void InitProgressControl()
{
    char system[MAX_PATH] = "";
    UINT length = GetSystemDirectoryA(system, sizeof system);
    // Zero means failure. A value at or above the buffer size is the size that would be needed, so
    // the path did not fit.
    if (length == 0 || length >= sizeof system)
        return;
    // The handle is never freed, so the module stays loaded for the rest of the run.
    HMODULE controls = LoadLibraryA((std::string(system) + "\\comctl32.dll").c_str());
    if (controls == nullptr)
        return;
    typedef BOOL(WINAPI * InitControls)(const INITCOMMONCONTROLSEX*);
    InitControls init =
        reinterpret_cast<InitControls>(GetProcAddress(controls, "InitCommonControlsEx"));
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
    if (init != nullptr)
        init(&classes);
}

// Windows 95, 98, Me and NT 4 are left alone.
bool IsOlderWindows()
{
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    // A failed version query counts as a newer system, so the reset still runs.
    return GetVersionExA(&version) && version.dwMajorVersion <= 4;
}

// Every reduced Access key under HKEY_LOCAL_MACHINE\SOFTWARE\CLASSES, then
// the two machine keys.
void RunPermissionReset(HINSTANCE instance, bool showProgress)
{
    // Its result is not checked, so the resets go ahead whether or not the privilege was granted.
    EnableSecurityPrivilege();
    std::vector<std::string> keys = ReducedAccessKeys();

    HWND progress = nullptr;
    HWND bar = nullptr;
    // With no dialog, or when creating it fails, bar stays null and the loop only resets keys.
    if (showProgress) {
        progress = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr,
                                      ProgressProc, static_cast<LPARAM>(keys.size()));
        if (progress != nullptr)
            bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
    }
    for (const std::string& key : keys) {
        // Each key is joined onto the machine's classes branch. The result is ignored, so a
        // missing or unwritable key does not stop the rest.
        ResetKeyPermissions(HKEY_LOCAL_MACHINE, ("SOFTWARE\\CLASSES\\" + key).c_str());
        if (bar != nullptr)
            SendMessageA(bar, PBM_STEPIT, 0, 0);
    }
    // The machine keys come after the classes keys and do not move the bar, which is why its range
    // counts only the classes keys.
    for (const std::string& key : MachineAccessKeys())
        ResetKeyPermissions(HKEY_LOCAL_MACHINE, key.c_str());
    if (progress != nullptr)
        DestroyWindow(progress);
}

}  // namespace

int RunPermissionsProgram(HINSTANCE instance, const char* parameters)
{
    // Older systems return before any window or timer exists, so nothing is reset.
    if (IsOlderWindows())
        return 0;
    g_instance = instance;
    // Only the whole word, in any case, turns the progress window off; any other text, including
    // an empty string, keeps it.
    g_showProgress = !IsNoProgressParameter(parameters);

    char title[100] = "";
    char className[100] = "";
    LoadStringA(instance, IDS_APP_TITLE, title, sizeof title);
    LoadStringA(instance, IDS_WINDOW_CLASS, className, sizeof className);

    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PERMISSIONS));
    windowClass.hIconSm = SmallIcon(instance);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDM_PERMISSIONS);
    windowClass.lpszClassName = className;
    // The result is unchecked. If registration fails, CreateWindowExA below fails too and the
    // program returns 0.
    RegisterClassExA(&windowClass);

    InitProgressControl();

    HWND window = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                  CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 0;
    // The window is never shown, and this timer is the only thing that starts the reset.
    SetTimer(window, kResetTimer, kResetDelayMs, nullptr);

    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_PERMISSIONS));
    MSG message;
    // The loop ends when WM_QUIT arrives after the window is destroyed; that message's wParam is
    // the 0 given to PostQuitMessage.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!TranslateAcceleratorA(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
