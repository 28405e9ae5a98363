// The built files as they ship (what scripts/build copies to dist/): 32-bit
// i386 images that need only DLLs every Windows has, with their manifests,
// resources and exact exports.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fileversion.h"
#include "process.h"

namespace {

// QUILL_DIST is turned into a Windows path, so every deliverable is read from the dist folder,
// whatever the working directory.
std::string Dist(const char* name)
{
    return WinPath(QUILL_DIST) + "\\" + name;
}

// The DLLs scripts/check-imports allows too: one name a line, '#' comments.
std::set<std::string> AllowedImports()
{
    std::string text;
    std::set<std::string> names;
    // A missing or unreadable list gives an empty set, which the kernel32 assertion in the first
    // test then reports.
    if (!ReadWholeFile(WinPath(QUILL_ALLOWED_IMPORTS), text))
        return names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Everything from the first '#' on is dropped; with no '#', find gives npos and the whole
        // line is kept.
        line = line.substr(0, line.find('#'));
        std::string name;
        // All whitespace, including a CR from CRLF files, is removed and the rest is lowercased,
        // so "  Kernel32.DLL  # core" becomes "kernel32.dll".
        for (char c : line) {
            if (!std::isspace(static_cast<unsigned char>(c)))
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!name.empty())
            names.insert(name);
        // For the last line end equals text.size(), so start passes the end and the loop stops.
        start = end + 1;
    }
    return names;
}

// Reads a PE file from disk, without loading it.
class PeFile {
public:
    // Any failure leaves nt_ null, and Valid() then reports it; every other member needs Valid()
    // to be true, because Offset and Directory dereference nt_.
    explicit PeFile(const std::string& path)
    {
        if (!ReadWholeFile(path, bytes_) || bytes_.size() < sizeof(IMAGE_DOS_HEADER))
            return;
        auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
            return;
        // The headers are read with the 32-bit layout whatever the file is; the test then checks
        // Machine and Magic to confirm that layout fits.
        nt_ = At<IMAGE_NT_HEADERS32>(dos->e_lfanew);
        if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE)
            nt_ = nullptr;
    }
    bool Valid() const { return nt_ != nullptr; }
    const IMAGE_NT_HEADERS32& Headers() const { return *nt_; }

    // Walks the import descriptor array one entry at a time, stopping at the all-zero terminator
    // (Name 0) or at an entry that maps outside the file; names are lowercased to match
    // AllowedImports.
    std::vector<std::string> ImportedDlls() const
    {
        std::vector<std::string> dlls;
        // A file without an import directory has RVA 0 here, which AtRva treats as absent, so the
        // list comes back empty.
        DWORD rva = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
        for (auto* d = AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva); d != nullptr && d->Name != 0;
             d = AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva += sizeof *d))
            dlls.push_back(Lower(TextAt(d->Name)));
        return dlls;
    }

    // Exported names; ordinalOnly counts exports without one.
    std::vector<std::string> ExportedNames(DWORD* ordinalOnly) const
    {
        std::vector<std::string> names;
        auto* e = AtRva<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
        if (e == nullptr)
            return names;
        for (DWORD i = 0; i < e->NumberOfNames; ++i) {
            // AddressOfNames is the RVA of an array of 4-byte name RVAs, so entry i sits 4*i bytes
            // further on.
            auto* rva = AtRva<DWORD>(e->AddressOfNames + 4 * i);
            if (rva != nullptr)
                names.push_back(TextAt(*rva));
        }
        *ordinalOnly = e->NumberOfFunctions - e->NumberOfNames;
        return names;
    }

private:
    template <class T>
    const T* At(size_t offset) const
    {
        // A T is returned only if all of its bytes lie inside the file image; otherwise null.
        return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<const T*>(&bytes_[offset])
                                                   : nullptr;
    }
    template <class T>
    const T* AtRva(DWORD rva) const
    {
        size_t offset;
        // RVA 0 means "no such data" in PE headers, so it is refused before any section lookup.
        return rva != 0 && Offset(rva, &offset) ? At<T>(offset) : nullptr;
    }
    // Finds the section whose virtual range holds the RVA and moves it into that section's raw
    // data. With VirtualAddress 0x1000 and PointerToRawData 0x400, RVA 0x1234 maps to file offset
    // 0x634.
    bool Offset(DWORD rva, size_t* offset) const
    {
        auto* section = IMAGE_FIRST_SECTION(nt_);
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
            // The extent is the larger of the virtual and raw sizes, so an RVA is accepted even
            // where one of the two sizes is zero.
            if (rva >= section->VirtualAddress &&
                rva < section->VirtualAddress + std::max(section->Misc.VirtualSize,
                                                         section->SizeOfRawData)) {
                *offset = rva - section->VirtualAddress + section->PointerToRawData;
                return true;
            }
        }
        return false;
    }
    IMAGE_DATA_DIRECTORY Directory(int index) const
    {
        return nt_->OptionalHeader.DataDirectory[index];
    }
    // strnlen is bounded by the bytes left in the file, so a name with no terminator stops at the
    // file's end; an RVA that maps nowhere gives an empty string.
    std::string TextAt(DWORD rva) const
    {
        size_t offset;
        if (!Offset(rva, &offset) || offset >= bytes_.size())
            return std::string();
        return std::string(bytes_.c_str() + offset, strnlen(bytes_.c_str() + offset,
                                                            bytes_.size() - offset));
    }
    static std::string Lower(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    std::string bytes_;
    // Points into bytes_, not into a separate copy of the headers.
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

// A file's resources, loaded as data.
class Resources {
public:
    // LOAD_LIBRARY_AS_DATAFILE maps the file for resource lookups without running its code;
    // module_ is null when that fails.
    explicit Resources(const std::string& path)
        : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~Resources()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    bool Loaded() const { return module_ != nullptr; }
    // The bytes of a resource; empty when it is missing.
    std::string Get(LPCSTR type, LPCSTR name) const
    {
        // FindResourceA takes the name before the type, the reverse of Get's parameters.
        HRSRC found = FindResourceA(module_, name, type);
        if (found == nullptr)
            return std::string();
        HGLOBAL loaded = LoadResource(module_, found);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr)
            return std::string();
        // The size comes from SizeofResource, because resource bytes such as icons or embedded
        // programs may contain zeros.
        return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
    }

private:
    // Copying is deleted because each object frees module_ in its destructor, and two copies would
    // free it twice.
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    HMODULE module_;
};

const char* const kDeliverables[] = {"Quillmark.exe", "Quillmark32.dll", "Ambrel3_2010.exe",
                                     "AmbrelPermissions.exe", "QuillmarkSMTP32.dll"};

TEST(Deliverables, ThirtyTwoBitImagesThatNeedOnlySystemDlls)
{
    const std::set<std::string> system = AllowedImports();
    // kernel32.dll is used as proof that the allowed list was actually read, before any import is
    // judged against it.
    ASSERT_TRUE(system.count("kernel32.dll")) << "no list of allowed DLLs read";
    for (const char* name : kDeliverables) {
        SCOPED_TRACE(name);
        std::string path = Dist(name);
        PeFile pe(path);
        ASSERT_TRUE(pe.Valid());
        EXPECT_EQ(pe.Headers().FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
        EXPECT_EQ(pe.Headers().OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
        bool dll = (pe.Headers().FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
        // The DLL flag in the header must agree with the file name: set for the two .dll files and
        // clear for the three executables.
        EXPECT_EQ(dll, std::string(name).find(".dll") != std::string::npos);
        if (!dll) {
            // Executables must be built for the GUI subsystem, so no console window opens when
            // they start.
            EXPECT_EQ(pe.Headers().OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
        }
        std::vector<std::string> dlls = pe.ImportedDlls();
        // An empty list would mean the import directory could not be read at all, which would
        // otherwise pass the loop below unchecked.
        EXPECT_FALSE(dlls.empty());
        for (const std::string& imported : dlls)
            EXPECT_EQ(system.count(imported), 1u) << imported;
    }
}

TEST(Deliverables, ManifestsAskForTheRightRights)
{
    struct Case {
        const char* file;
        const char* level;
    } cases[] = {{"Quillmark.exe", "level=\"asInvoker\""},
                 {"Ambrel3_2010.exe", "level=\"asInvoker\""},
                 {"AmbrelPermissions.exe", "level=\"requireAdministrator\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Resources resources(Dist(c.file));
        ASSERT_TRUE(resources.Loaded());
        // Manifest resource 1 is the one Windows reads for an executable; the requested level is
        // matched as a substring of its XML.
        std::string manifest = resources.Get(RT_MANIFEST, MAKEINTRESOURCEA(1));
        EXPECT_NE(manifest.find(c.level), std::string::npos) << manifest;
    }
}

TEST(Deliverables, LibraryExportsExactlyThePublicNames)
{
    const std::set<std::string> expected = {
        "ReadSetting",      "WriteSetting",   "RemoveSetting",  "LogQM",
        "GetVersionNumber", "GetWindowsVersion", "GetSystemPath", "DirExists",
        "MakeDirExist",     "StartService",   "StopService",    "DeleteLDBFiles",
        "UpdateSourcePathInInstallLog", "RunQuillmark", "RunQuillmark6", "Email",
        "GetWebPage",       "OpenDialog",     "SelectFolderDialog", "DisableMouseWheel",
        "EnableMouseWheel"};
    PeFile pe(Dist("Quillmark32.dll"));
    ASSERT_TRUE(pe.Valid());
    DWORD ordinalOnly = 0;
    std::vector<std::string> names = pe.ExportedNames(&ordinalOnly);
    // No export may be reachable by ordinal alone.
    EXPECT_EQ(ordinalOnly, 0u);
    std::set<std::string> exported(names.begin(), names.end());
    // A name exported twice makes the set smaller than the list.
    EXPECT_EQ(exported.size(), names.size());
    for (const std::string& name : names)
        EXPECT_EQ(expected.count(name), 1u) << "unexpected export " << name;
    // Checking both directions makes the exported names exactly the expected set, with nothing
    // extra and nothing missing.
    for (const std::string& name : expected)
        EXPECT_EQ(exported.count(name), 1u) << "missing export " << name;

    // The sending dialog of the mail export.
    Resources resources(Dist("Quillmark32.dll"));
    ASSERT_TRUE(resources.Loaded());
    EXPECT_FALSE(resources.Get(RT_DIALOG, MAKEINTRESOURCEA(101)).empty());
    FileVersionInfo version(Dist("Quillmark32.dll"));
    // Version information must also be readable from the library.
    EXPECT_TRUE(version.Loaded());
}

TEST(Deliverables, LauncherProgramIconAndVersion)
{
    Resources resources(Dist("Quillmark.exe"));
    ASSERT_TRUE(resources.Loaded());
    std::string group = resources.Get(RT_GROUP_ICON, MAKEINTRESOURCEA(101));
    // An icon group starts with a 6-byte header whose image count is the WORD at offset 4; each
    // image then takes a 14-byte entry.
    ASSERT_GE(group.size(), 6u);
    WORD count;
    std::memcpy(&count, group.data() + 4, sizeof count);
    EXPECT_EQ(count, 9);
    // Nine images make the group 6 + 14 * 9 = 132 bytes long.
    EXPECT_EQ(group.size(), 6u + 14u * count);
    // Each image the group names is there.
    for (WORD i = 0; i < count && 6u + 14u * (i + 1) <= group.size(); ++i) {
        WORD id;
        // The image's resource ID is the WORD at offset 12 of its 14-byte entry.
        std::memcpy(&id, group.data() + 6 + 14 * i + 12, sizeof id);
        EXPECT_FALSE(resources.Get(RT_ICON, MAKEINTRESOURCEA(id)).empty()) << id;
    }
    FileVersionInfo version(Dist("Quillmark.exe"));
    ASSERT_TRUE(version.Loaded());
    EXPECT_EQ(version.String("ProductName"), "Quillmark Rivavuze");
    EXPECT_EQ(version.String("OriginalFilename"), "Quillmark.exe");
}

TEST(Deliverables, PermissionsProgramIsCarriedWhole)
{
    std::string program;
    // The file's raw bytes on disk are the reference for the copy carried inside the launcher.
    ASSERT_TRUE(ReadWholeFile(Dist("AmbrelPermissions.exe"), program));
    Resources permissions(Dist("AmbrelPermissions.exe"));
    ASSERT_TRUE(permissions.Loaded());
    EXPECT_FALSE(permissions.Get(RT_DIALOG, MAKEINTRESOURCEA(131)).empty());
    Resources launcher(Dist("Ambrel3_2010.exe"));
    ASSERT_TRUE(launcher.Loaded());
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both whole binaries; only
    // the message below is shown.
    EXPECT_TRUE(launcher.Get("BIN", MAKEINTRESOURCEA(133)) == program)
        << "BIN 133 differs from the shipped AmbrelPermissions.exe";
}

}  // namespace
