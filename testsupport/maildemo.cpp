// For scripts/demo: trusts a test certificate authority in this prefix, or
// calls Email of an installed Quillmark32.dll the way the front end does and
// shows and answers any message box it brings up.
//   maildemo trust CA.der
//   maildemo email "C:\...\Quillmark32.dll" [argument]
// Email runs with the install folder as the current folder, as it is for the
// front end, which Access opens from there.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Trust(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    std::vector<BYTE> der(GetFileSize(file, nullptr));
    DWORD read = 0;
    BOOL ok = der.empty() ? FALSE : ReadFile(file, der.data(), static_cast<DWORD>(der.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok || read != der.size())
        return 2;
    // Through the registry key: Wine keeps additions to the "ROOT" system store in memory only.
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\SystemCertificates\\Root", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 3;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key);
    RegCloseKey(key);
    if (!store)
        return 3;
    ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return ok ? 0 : 3;
}

// A message box would wait for a person: show its text and press OK.
BOOL CALLBACK AnswerMessageBox(HWND window, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32] = "";
    GetClassNameA(window, className, sizeof className);
    char caption[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    static char lastStatus[512] = "";
    HWND status = GetDlgItem(window, 1012);
    if (process == GetCurrentProcessId() && status && std::strcmp(caption, "Sending Email") == 0) {
        char line[512] = "";
        GetWindowTextA(status, line, sizeof line);
        if (std::strcmp(line, lastStatus) != 0) {
            std::printf("Sending dialog: %s\n", line);
            std::fflush(stdout);
            lstrcpynA(lastStatus, line, sizeof lastStatus);
        }
    }
    HWND text = GetDlgItem(window, 0xFFFF);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::strcmp(className, "#32770") == 0 &&
        text) {
        char message[1024] = "";
        GetWindowTextA(text, message, sizeof message);
        std::printf("Message box: %s\n", message);
        std::fflush(stdout);
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
}

DWORD WINAPI WatchMessageBoxes(void*)
{
    for (;;) {
        Sleep(200);
        EnumWindows(AnswerMessageBox, 0);
    }
}

int Email(const char* library, const char* argument)
{
    CloseHandle(CreateThread(nullptr, 0, WatchMessageBoxes, nullptr, 0, nullptr));
    std::string folder = library;
    size_t slash = folder.find_last_of('\\');
    if (slash != std::string::npos)
        SetCurrentDirectoryA(folder.substr(0, slash).c_str());
    HMODULE module = LoadLibraryA(library);
    typedef int(WINAPI * EmailFunction)(const char*);
    EmailFunction email = module ? reinterpret_cast<EmailFunction>(GetProcAddress(module, "Email")) : nullptr;
    if (!email)
        return 4;
    int result = email(argument);
    std::printf("Email returned %d\n", result);
    FreeLibrary(module);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "trust") == 0)
        return Trust(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "email") == 0)
        return Email(argv[2], argc == 4 ? argv[3] : "");
    std::fprintf(stderr, "usage: maildemo trust CA.der | maildemo email LIBRARY [ARGUMENT]\n");
    return 1;
}
