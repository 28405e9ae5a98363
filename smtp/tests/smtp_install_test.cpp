// The installed library: Quillmark.msi puts QuillmarkSMTP32.dll beside
// Quillmark32.dll, a program whose current folder is the install folder loads
// it by name (as the support library's Email does) and sends with it, and
// uninstalling removes it.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "process.h"

namespace {

// The calling convention and argument order QSMTP_Email is looked up with: message buffer, server,
// user, password, security setting, port. A nonzero result means the message was sent.
typedef int(WINAPI* EmailProc)(char*, const char*, const char*, const char*, int, int);

std::string InstallFolder()
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder);
    return std::string(folder) + "\\Quillmark Rivavuze";
}

bool Msiexec(const char* action)
{
    DWORD code = 1;
    // /qn runs the installer without any user interface, and it gets 180000 ms to finish.
    return RunProcess(std::string("msiexec ") + action + " \"" + WinPath(QUILLMARK_MSI) + "\" /qn", 180000,
                      &code) &&
           code == 0;
}

TEST(InstalledMailLibrary, LoadsByNameFromTheInstallFolderSendsAndIsRemovedOnUninstall)
{
    ASSERT_TRUE(Msiexec("/i"));
    std::string installed = InstallFolder() + "\\QuillmarkSMTP32.dll";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(installed.c_str()));

    char previous[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof previous, previous);
    // A bare name is looked up along the DLL search order, which includes the current folder. The
    // path check after loading confirms that the installed file was the one used.
    ASSERT_TRUE(SetCurrentDirectoryA(InstallFolder().c_str()));
    HMODULE library = LoadLibraryA("QuillmarkSMTP32.dll");
    SetCurrentDirectoryA(previous);
    ASSERT_NE(nullptr, library);
    char loaded[MAX_PATH] = "";
    GetModuleFileNameA(library, loaded, sizeof loaded);
    EXPECT_EQ(0, lstrcmpiA(installed.c_str(), loaded)) << loaded;

    EmailProc email = reinterpret_cast<EmailProc>(GetProcAddress(library, "QSMTP_Email"));
    ASSERT_NE(nullptr, email);
    std::string message = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: installed\r\n\r\nHello\r\n";
    // Ten NUL bytes past the text give the status that is written back into the buffer its room.
    std::string buffer = message + std::string(10, '\0');
    const char* port = std::getenv("QUILL_SMTP_PLAIN");
    EXPECT_NE(0, email(&buffer[0], "localhost", "", "", 0, port ? std::atoi(port) : 0)) << buffer.c_str();
    FreeLibrary(library);

    const char* folder = std::getenv("QUILL_SMTP_DIR");
    std::string delivery;
    // The plain server's delivery is read from plain.txt in the QUILL_SMTP_DIR folder, so an unset
    // variable fails the check.
    EXPECT_TRUE(folder && ReadWholeFile(WinPath(std::string(folder) + "/plain.txt"), delivery));
    EXPECT_NE(std::string::npos, delivery.find("Subject: installed\r\n"));

    EXPECT_TRUE(Msiexec("/x"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(installed.c_str()));
}

}  // namespace
