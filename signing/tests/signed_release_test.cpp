// The signed release as Windows sees it: Authenticode trust of every file
// (the chains are checked by check-signed-release, since Wine's trust
// provider does not ask for a trusted root), the permissions program carried
// in its signed form and still started by -OPENKEYS, the versions, and the
// signed package installed and removed.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fileversion.h"
#include "process.h"
#include "securitytext.h"

namespace {

const char* const kPrograms[] = {"Quillmark.exe", "Quillmark32.dll", "QuillmarkSMTP32.dll",
                                 "Ambrel3_2010.exe", "AmbrelPermissions.exe"};

std::string Released(const std::string& name)
{
    return WinPath(SIGNED_RELEASE_DIR) + "\\" + name;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What WinVerifyTrust says of a file's Authenticode signature.
LONG Trust(const std::string& path)
{
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], int(wide.size())));
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

class SignedRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Exists(Released("SHA256SUMS")))
            << "no signed release in " << SIGNED_RELEASE_DIR << ": scripts/test makes it";
        folder_ = MakeTempFolder("signed");
    }
    void TearDown() override { RemoveFolderTree(folder_); }
    std::string folder_;
};

// Each file is trusted as it is, and a program or library with one byte of
// its code changed is refused. (Wine's trust provider does not hash a
// package's streams, so a changed package passes here; check-signed-release
// catches it with osslsigncode.)
TEST_F(SignedRelease, EveryFileIsTrustedAndAChangedByteIsCaught)
{
    std::vector<std::string> files(std::begin(kPrograms), std::end(kPrograms));
    files.push_back("Quillmark.msi");
    for (const std::string& name : files) {
        EXPECT_EQ(Trust(Released(name)), ERROR_SUCCESS) << name;
        EXPECT_EQ(Trust(WinPath(SIGNED_DIST) + "\\" + name), ERROR_SUCCESS) << "dist " << name;
    }
    for (const char* name : kPrograms) {
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(Released(name), bytes)) << name;
        bytes[bytes.size() / 2] ^= 0x01;
        std::string changed = folder_ + "\\" + name;
        ASSERT_TRUE(WriteWholeFile(changed, bytes));
        EXPECT_EQ(Trust(changed), TRUST_E_BAD_DIGEST) << name;
    }
#if !QUILL_MAIN_BUILD_SIGNED
    // The same files as this build makes them, unsigned.
    for (const std::string& name : files)
        EXPECT_EQ(Trust(WinPath(MAIN_DELIVERABLES) + "\\" + name), TRUST_E_NOSIGNATURE) << name;
#endif
}

TEST_F(SignedRelease, TheCarriedPermissionsProgramIsTheSignedOne)
{
    std::string program;
    ASSERT_TRUE(ReadWholeFile(Released("AmbrelPermissions.exe"), program));
    std::string carried;
    ASSERT_TRUE(ReadResource(Released("Ambrel3_2010.exe"), "BIN", 133, carried));
    EXPECT_TRUE(carried == program) << "BIN 133 is not the released permissions program";
    std::string copy = folder_ + "\\carried.exe";
    ASSERT_TRUE(WriteWholeFile(copy, carried));
    EXPECT_EQ(Trust(copy), ERROR_SUCCESS);
}

// The launcher compares the copy it writes with what it carries; signed, the
// two still agree and the program runs.
TEST_F(SignedRelease, OpenKeysRunsTheSignedPermissionsProgram)
{
    CheckOpenKeysOpensTheAccessKeys(Released("Ambrel3_2010.exe"));
}

// The product's own files carry the release's version; the Access launcher
// and the permissions program keep theirs, the same as this build's.
TEST_F(SignedRelease, VersionResources)
{
    for (const char* name : {"Quillmark.exe", "Quillmark32.dll", "QuillmarkSMTP32.dll"}) {
        FileVersionInfo version(Released(name));
        ASSERT_TRUE(version.Loaded()) << name;
        EXPECT_EQ(version.String("FileVersion"), RELEASE_VERSION) << name;
        EXPECT_EQ(version.String("ProductVersion"), RELEASE_VERSION) << name;
        unsigned v[4] = {};
        ASSERT_EQ(sscanf(RELEASE_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]), 4);
        EXPECT_EQ(version.Fixed().dwFileVersionMS, (v[0] << 16) | v[1]) << name;
        EXPECT_EQ(version.Fixed().dwFileVersionLS, (v[2] << 16) | v[3]) << name;
    }
    for (const char* name : {"Ambrel3_2010.exe", "AmbrelPermissions.exe"}) {
        FileVersionInfo released(Released(name));
        FileVersionInfo own(WinPath(MAIN_DELIVERABLES) + "\\" + name);
        ASSERT_TRUE(released.Loaded() && own.Loaded()) << name;
        EXPECT_NE(released.String("FileVersion"), RELEASE_VERSION) << name;
        EXPECT_EQ(released.String("FileVersion"), own.String("FileVersion")) << name;
        EXPECT_EQ(released.Fixed().dwFileVersionMS, own.Fixed().dwFileVersionMS) << name;
        EXPECT_EQ(released.Fixed().dwFileVersionLS, own.Fixed().dwFileVersionLS) << name;
    }
}

std::string Folder(int csidl)
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, folder);
    return folder;
}

DWORD Msiexec(const char* action)
{
    DWORD code = 1234;
    EXPECT_TRUE(RunProcess(std::string("msiexec ") + action + " \"" + Released("Quillmark.msi") +
                               "\" /qn",
                           180000, &code));
    return code;
}

TEST_F(SignedRelease, SignedPackageInstallsTheSignedProgramsAndUninstalls)
{
    std::string product = Folder(CSIDL_PROGRAM_FILES) + "\\Quillmark Rivavuze\\";
    struct Installed {
        const char* name;
        std::string path;
    } installed[] = {
        {"Quillmark.exe", product + "Quillmark.exe"},
        {"Quillmark32.dll", product + "Quillmark32.dll"},
        {"QuillmarkSMTP32.dll", product + "QuillmarkSMTP32.dll"},
        {"Ambrel3_2010.exe",
         Folder(CSIDL_PROGRAM_FILES_COMMON) + "\\Vellory Software\\Ambrel3_2010.exe"},
    };
    ASSERT_EQ(Msiexec("/i"), 0u);
    for (const Installed& file : installed) {
        std::string shipped, there;
        ASSERT_TRUE(ReadWholeFile(Released(file.name), shipped)) << file.name;
        EXPECT_TRUE(ReadWholeFile(file.path, there)) << file.path;
        EXPECT_TRUE(there == shipped) << file.path << " is not the released file";
        EXPECT_EQ(Trust(file.path), ERROR_SUCCESS) << file.path;
    }
    EXPECT_EQ(Msiexec("/x"), 0u);
    for (const Installed& file : installed)
        EXPECT_FALSE(Exists(file.path)) << file.path;
}

}  // namespace
