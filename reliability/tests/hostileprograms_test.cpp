// The programs started with command lines nobody should type: very long,
// unbalanced quotes, only options, only spaces, bytes above 127. Each ends by
// itself with exit code 0; any message box on the way is answered.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "msgboxrobot.h"
#include "process.h"
#include "standin_fixture.h"

namespace {

std::string Dist(const char* name)
{
    return WinPath(QUILL_DIST) + "\\" + name;
}

// Runs the command line, pressing the safe button of every message box the
// program shows; false when it did not end within timeoutMs.
bool RunAnswering(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode, int* boxes)
{
    *boxes = 0;
    HANDLE process = StartProcess(commandLine);
    if (process == nullptr)
        return false;
    DWORD id = GetProcessId(process);
    DWORD started = GetTickCount();
    while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT) {
        if (GetTickCount() - started > timeoutMs) {
            TerminateProcess(process, 99);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
            return false;
        }
        HWND box = FindMessageBox(id);
        if (box == nullptr)
            continue;
        int button = GetDlgItem(box, IDNO) ? IDNO : GetDlgItem(box, IDCANCEL) ? IDCANCEL : IDOK;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        ++*boxes;
        // Answered once: the next box is looked for when this one has gone.
        DWORD posted = GetTickCount();
        while (IsWindow(box) && GetTickCount() - posted < 10000 &&
               WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
        }
    }
    GetExitCodeProcess(process, exitCode);
    CloseHandle(process);
    return true;
}

std::vector<std::string> HostileTails(const std::string& program)
{
    std::string head = "\"" + program + "\" ";
    return {
        std::string(32000 - head.size(), 'A'),
        "\"C:\\Data\\Books.qm",
        "\"\"\"\" \" \"",
        "-LOGGING=\"x -MIN -WAIT= -LANG=-2147483649 -CMD=\"",
        "/demo /demo -MIN -NORMAL -NOPROGRESS",
        std::string(200, ' '),
        "\xE9\x93\xFF\xA0 \x94" "C:\\\xC4\xD6\\b\xFC.qm\x93",
        std::string(30000, '\xFF'),
    };
}

class HostilePrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No full Access to start, and the start command runs a system
        // program that ends at once instead of the Access launcher.
        RegisterFullAccess(14, nullptr);
        RegisterFullAccess(15, nullptr);
        HKEY key;
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE,
                          "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings",
                          &key) == ERROR_SUCCESS) {
            const char path[] = "C:\\windows\\system32\\hostname.exe";
            RegSetValueExA(key, "AmbrelPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                           sizeof path);
            RegCloseKey(key);
        }
    }
    void TearDown() override
    {
        EndStandIns();
        EndProcessesNamed("Ambrel3_2010.exe");
        HKEY key;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE,
                        "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze\\Settings",
                        &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "AmbrelPath");
            RegCloseKey(key);
        }
    }
};

TEST_F(HostilePrograms, EachEndsWithExitCodeZero)
{
    for (const char* program : {"Quillmark.exe", "Ambrel3_2010.exe", "AmbrelPermissions.exe"}) {
        std::string path = Dist(program);
        for (const std::string& tail : HostileTails(path)) {
            std::string commandLine = "\"" + path + "\" " + tail;
            SCOPED_TRACE(std::string(program) + " " + tail.substr(0, 60));
            DWORD exitCode = 0xDEAD;
            int boxes = 0;
            ASSERT_TRUE(RunAnswering(commandLine, 60000, &exitCode, &boxes));
            EXPECT_EQ(exitCode, 0u);
        }
    }
}

}  // namespace
