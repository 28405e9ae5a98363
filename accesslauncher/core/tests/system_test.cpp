/*
 * Tests the Windows helpers of core/system.h against the real system, each test working in a fresh
 * temporary folder that SetUp makes and TearDown removes. Two tests hook imports with ImportHook
 * to force the failure paths of GetShellFolder and GetLocalAppDataFolder. A hook lasts only as
 * long as its object, so the scope of each ImportHook decides which calls see the forced failure.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "core/registry.h"
#include "core/system.h"
#include "importhook.h"
#include "process.h"

namespace {

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder("qmsys"); }
    void TearDown() override { RemoveFolderTree(folder_); }
    std::string folder_;
};

TEST_F(SystemTest, FileExistsOnlyForReadableFiles)
{
    std::string file = folder_ + "\\a.txt";
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    EXPECT_EQ(FileExists(file.c_str()), 1);
    EXPECT_EQ(FileExists(folder_.c_str()), 0);
    EXPECT_EQ(FileExists((folder_ + "\\missing.txt").c_str()), 0);

    HANDLE holder = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // This test holds an exclusive open (share mode 0), which makes the file unreadable to anyone
    // else, so FileExists reports 0 even though the file is there.
    EXPECT_EQ(FileExists(file.c_str()), 0);
    CloseHandle(holder);
}

TEST_F(SystemTest, TempFolderEndsWithBackslash)
{
    std::string temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_NE(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Set from the hook's saved original before any hooked call, so NoShellFolderFunction can pass
// every other lookup through.
decltype(&GetProcAddress) g_realGetProcAddress = nullptr;

FARPROC WINAPI NoShellFolderFunction(HMODULE module, LPCSTR name)
{
    // A name whose high word is zero is an ordinal, not a string, so it is not compared and goes
    // through unchanged.
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && lstrcmpA(name, "SHGetFolderPathA") == 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return g_realGetProcAddress(module, name);
}

TEST_F(SystemTest, GetShellFolderAndItsFallback)
{
    char expected[MAX_PATH] = "";
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, expected), S_OK);
    char buffer[MAX_PATH] = "";
    GetShellFolder(CSIDL_APPDATA, buffer);
    EXPECT_STREQ(buffer, expected);

    // A folder the shell cannot resolve leaves the caller's buffer alone.
    lstrcpyA(buffer, "as before");
    GetShellFolder(0xFF, buffer);
    EXPECT_STREQ(buffer, "as before");

    std::string commonFiles;
    // The expected fallback is the CommonFilesDir value, which GetShellFolder must return when
    // SHGetFolderPathA cannot be found by name.
    ASSERT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                            "CommonFilesDir", commonFiles),
              ERROR_SUCCESS);
    {
        ImportHook hook("kernel32.dll", "GetProcAddress",
                        reinterpret_cast<void*>(NoShellFolderFunction));
        ASSERT_TRUE(hook.Installed());
        // The original must be stored before GetShellFolder runs, because the replacement calls it
        // for every other name.
        g_realGetProcAddress = hook.Original<decltype(&GetProcAddress)>();
        buffer[0] = 0;
        GetShellFolder(CSIDL_APPDATA, buffer);
    }
    // Checked after the block closes, so the hook is already gone.
    EXPECT_EQ(std::string(buffer), commonFiles);
}

HRESULT WINAPI FailingGetFolderPath(HWND, int, HANDLE, DWORD, LPSTR)
{
    return E_FAIL;
}

TEST_F(SystemTest, LocalAppDataFolderOrFailed)
{
    char expected[MAX_PATH] = "";
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, expected), S_OK);
    EXPECT_EQ(GetLocalAppDataFolder(), expected);

    ImportHook hook("shell32.dll", "SHGetFolderPathA",
                    reinterpret_cast<void*>(FailingGetFolderPath));
    ASSERT_TRUE(hook.Installed());
    // With the shell call failing, the function answers the literal text Failed rather than an
    // empty string.
    EXPECT_EQ(GetLocalAppDataFolder(), "Failed");
}

TEST_F(SystemTest, RegisterTypeLibrary)
{
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    // stdole2.tlb from the system directory is expected to register and give 1, while a file that
    // does not exist gives 0.
    EXPECT_EQ(RegisterTypeLibrary((std::string(system) + "\\stdole2.tlb").c_str()), 1);
    EXPECT_EQ(RegisterTypeLibrary((folder_ + "\\missing.tlb").c_str()), 0);
}

}  // namespace
