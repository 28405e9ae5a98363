/*
 * Reads a file's version resource once into an owned buffer and answers fixed-field and string
 * queries from it. A separate helper copies the bytes of one raw resource out of a module loaded
 * as data, without running its code.
 */
#include "fileversion.h"

FileVersionInfo::FileVersionInfo(const std::string& path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return;
    data_.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data_.data()))
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // fixed_ points into data_, so Fixed() is valid only while this object lives, and only when
    // Loaded() is true.
    if (VerQueryValueA(data_.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        fixed_ = fixed;
}

std::string FileVersionInfo::String(const char* name) const
{
    if (data_.empty())
        return "(none)";
    char* value = nullptr;
    UINT length = 0;
    // 040904b0 is the U.S. English block with the Unicode code page. A file whose strings sit
    // under another block gives "(none)".
    std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(data_.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        return "(none)";
    return value;
}

::testing::AssertionResult ReadResource(const std::string& path, const char* type, int id,
                                        std::string& bytes)
{
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr)
        return ::testing::AssertionFailure()
               << path << " cannot be loaded (error " << GetLastError() << ")";
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) {
        FreeLibrary(module);
        return ::testing::AssertionFailure()
               << path << " carries no resource " << type << " " << id;
    }
    // The bytes are copied before FreeLibrary, because the locked resource lives inside the mapped
    // module and goes away with it.
    bytes.assign(static_cast<const char*>(LockResource(LoadResource(module, found))),
                 SizeofResource(module, found));
    FreeLibrary(module);
    return ::testing::AssertionSuccess();
}
