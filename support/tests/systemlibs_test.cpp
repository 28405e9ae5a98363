// The libraries only a few exports need stay out of a process that loads the
// library, until an export needs one; it then comes from the system folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "process.h"

namespace {

const char* const kLateLibraries[] = {"wininet.dll", "comdlg32.dll", "dbghelp.dll"};

typedef int(WINAPI* MakeDirExistFn)(const char*);

// Exit codes: 0 as wanted; 10 + i library i loaded with the library;
// 2 the export failed; 3 dbghelp not loaded, or 4 not from the system folder
// after it; 20 + i another library loaded with it.
QUILL_CHILD(LateLibraries)
{
    if (argc < 1)
        return 1;
    HMODULE library = LoadLibraryA(WinPath(QUILLMARK32_DLL).c_str());
    if (library == nullptr)
        return 1;
    for (int i = 0; i < 3; ++i) {
        if (GetModuleHandleA(kLateLibraries[i]) != nullptr)
            return 10 + i;
    }
    auto makeDirExist = reinterpret_cast<MakeDirExistFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "MakeDirExist")));
    std::string folder = std::string(argv[0]) + "\\made\\deeper";
    if (makeDirExist == nullptr || makeDirExist(folder.c_str()) != -1)
        return 2;
    HMODULE debugHelp = GetModuleHandleA("dbghelp.dll");
    if (debugHelp == nullptr)
        return 3;
    char loaded[MAX_PATH] = "";
    char expected[MAX_PATH] = "";
    GetModuleFileNameA(debugHelp, loaded, sizeof loaded);
    UINT length = GetSystemDirectoryA(expected, MAX_PATH - 16);
    lstrcpynA(expected + length, "\\dbghelp.dll", 16);
    if (lstrcmpiA(loaded, expected) != 0)
        return 4;
    for (int i = 0; i < 2; ++i) {
        if (GetModuleHandleA(kLateLibraries[i]) != nullptr)
            return 20 + i;
    }
    return 0;
}

TEST(LateLibraries, LoadedFromTheSystemFolderWhenFirstNeeded)
{
    std::string folder = MakeTempFolder("qmlate");
    EXPECT_EQ(RunChild("LateLibraries", "\"" + folder + "\""), 0);
    EXPECT_NE(GetFileAttributesA((folder + "\\made\\deeper").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
