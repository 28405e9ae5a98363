// Binds the built library the way the front end does: by undecorated name,
// with the calling convention each export promises.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "fileversion.h"
#include "msgboxrobot.h"
#include "process.h"

// Calls function with count 32-bit arguments and gives the bytes it left on
// the stack: 0 when the callee removed its arguments, 4 * count when the
// caller must.
extern "C" int __cdecl CallCountingStack(const void* function, const DWORD* arguments, int count,
                                         DWORD* result);
// Pushes the arguments from last to first, so the first lands lowest as both conventions expect,
// after saving the stack pointer in ebx. After the call, ebx minus esp is what the callee left on
// the stack: for two arguments, 8 under cdecl and 0 under stdcall. Restoring esp from ebx then
// balances the stack either way, so a wrong convention fails a check instead of corrupting the
// frame.
asm(R"(
    .text
    .globl _CallCountingStack
_CallCountingStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %ebx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl 20(%ebp), %edx
    movl %eax, (%edx)
    movl %ebx, %eax
    subl %esp, %eax
    movl %ebx, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

// Pointers fit in a DWORD only in a 32-bit build, which the assembly above already needs.
DWORD Arg(const void* pointer)
{
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pointer));
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // By name, as the launcher program loads it; the build puts it beside
        // this executable.
        module_ = LoadLibraryA("Quillmark32.dll");
        ASSERT_NE(module_, nullptr);
        char loaded[MAX_PATH] = "";
        GetModuleFileNameA(module_, loaded, sizeof loaded);
        // Comparing full paths makes sure the load by bare name found the freshly built library
        // and not another copy on the search path.
        ASSERT_EQ(lstrcmpiA(loaded, WinPath(QUILLMARK32_DLL).c_str()), 0) << loaded;
    }
    void TearDown() override { FreeLibrary(module_); }
    HMODULE module_ = nullptr;
};

TEST_F(ExportsTest, EveryExportByNameWithItsCallingConvention)
{
    char text[MAX_PATH] = "";
    char path[MAX_PATH] = "";
    char backup5[] = "C:\\Books.001";
    char backup6[] = "C:\\Books.001";
    std::string folder = MakeTempFolder("qmexp") + "\\made";

    // One row per export: the arguments pushed, whether the caller rather than the callee must pop
    // them, and the expected result.
    struct Case {
        const char* name;
        std::vector<DWORD> arguments;
        bool callerRemovesArguments;
        DWORD result;
        // Only the bits set here are compared: 0xFF checks just the low byte of WriteSetting's
        // result, and 0 skips the result check, as for DeleteLDBFiles and GetWebPage, leaving only
        // the convention tested.
        DWORD resultMask;
    } cases[] = {
        {"GetVersionNumber", {}, false, 50000, ~0u},
        {"WriteSetting", {6, Arg("dll"), 1}, false, 1, 0xFF},
        {"ReadSetting", {6, Arg(text), sizeof text, Arg("none")}, false, 4, ~0u},
        {"RemoveSetting", {6}, false, 1, ~0u},
        {"LogQM", {Arg("S"), Arg("R"), 0, Arg("M")}, false, 0, ~0u},
        {"GetWindowsVersion", {Arg(text)}, false, 1, ~0u},
        {"GetSystemPath", {0x1A, Arg(path)}, true, 1, ~0u},
        {"DirExists", {Arg("C:\\")}, false, static_cast<DWORD>(-1), ~0u},
        {"MakeDirExist", {Arg(folder.c_str())}, false, static_cast<DWORD>(-1), ~0u},
        {"StartService", {Arg("NoSuchQuillmarkService")}, false, 0, ~0u},
        {"StopService", {Arg("NoSuchQuillmarkService")}, false, 0, ~0u},
        {"DeleteLDBFiles", {}, false, 0, 0},
        {"UpdateSourcePathInInstallLog", {}, false, 0, ~0u},
        {"GetWebPage", {Arg("http://127.0.0.1:1/closed")}, false, 0, 0},
        {"DisableMouseWheel", {0}, false, 0, ~0u},
        {"EnableMouseWheel", {0}, false, 0, ~0u},
        // A backup file is refused with a message box, which the robot answers.
        {"RunQuillmark", {0, Arg(backup5)}, false, 1, ~0u},
        {"RunQuillmark6", {0, Arg(backup6)}, false, 1, ~0u},
    };
    for (const Case& c : cases) {
        FARPROC function = GetProcAddress(module_, c.name);
        ASSERT_NE(function, nullptr) << c.name;
        DWORD result = 0xDEADBEEF;
        std::unique_ptr<MessageBoxRobot> robot;
        // rfind at position 0 is a prefix test, so both RunQuillmark and RunQuillmark6 get a
        // robot; it is made before the call so it is already waiting when the box appears during
        // it.
        if (std::string(c.name).rfind("RunQuillmark", 0) == 0)
            robot.reset(new MessageBoxRobot(IDOK));
        int left = CallCountingStack(reinterpret_cast<const void*>(function), c.arguments.data(),
                                     static_cast<int>(c.arguments.size()), &result);
        // Four bytes per 32-bit argument: GetSystemPath's two arguments must leave 8 bytes, and
        // every other row expects 0.
        int expectedLeft = c.callerRemovesArguments ? 4 * static_cast<int>(c.arguments.size()) : 0;
        EXPECT_EQ(left, expectedLeft) << c.name << ": wrong calling convention";
        EXPECT_EQ(result & c.resultMask, c.result & c.resultMask) << c.name;
        if (robot) {
            // Wait confirms the robot actually answered the box.
            EXPECT_TRUE(robot->Wait()) << c.name;
        }
    }
    // text is shared between rows: ReadSetting first fills it with the value WriteSetting stored,
    // returning 4 for "dll" and its NUL, and GetWindowsVersion later overwrites it, so only that
    // last output is checked.
    EXPECT_STREQ(text, "6.1");
    EXPECT_NE(path[0], 0);
    // Drops the trailing "\made" (5 characters) to remove the whole temporary folder, including
    // what MakeDirExist created inside it.
    RemoveFolderTree(folder.substr(0, folder.size() - 5));
}

TEST_F(ExportsTest, NamesAreUndecoratedAndVersionIsStamped)
{
    // An HMODULE is the image base, so the headers and the export directory are read in place by
    // adding relative addresses to it.
    auto* base = reinterpret_cast<const BYTE*>(module_);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(entry.VirtualAddress, 0u);
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // Exactly 21 names, so an added or lost export fails here.
    ASSERT_EQ(exports->NumberOfNames, 21u);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        std::string name(reinterpret_cast<const char*>(base + names[i]));
        // '@' and '_' appear in stdcall decoration and '?' in C++ mangling; none may show up,
        // since callers bind by plain name.
        EXPECT_EQ(name.find_first_of("@_?"), std::string::npos) << name;
    }
    // StartNamedService, which the services test calls directly, must not be exported; callers
    // reach it as StartService.
    EXPECT_EQ(GetProcAddress(module_, "StartNamedService"), nullptr);

    // Linked statically: only DLLs that every Windows has.
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The import descriptor table ends with an entry whose Name is 0.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        std::string name(reinterpret_cast<const char*>(base + d->Name));
        // Lowercased in place so the runtime names below are found in any case.
        CharLowerA(&name[0]);
        EXPECT_TRUE(name.find("gcc") == std::string::npos &&
                    name.find("stdc++") == std::string::npos &&
                    name.find("pthread") == std::string::npos)
            << name;
    }

    FileVersionInfo version(WinPath(QUILLMARK32_DLL));
    ASSERT_TRUE(version.Loaded());
    // The high word of dwFileVersionMS is the major version and the low word the minor one, so
    // 0x00050000 reads as 5.0.
    EXPECT_EQ(version.Fixed().dwFileVersionMS, 0x00050000u);
}

}  // namespace
