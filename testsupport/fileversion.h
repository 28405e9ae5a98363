// A program's or library's version resource, as Explorer shows it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class FileVersionInfo {
public:
    explicit FileVersionInfo(const std::string& path);
    bool Loaded() const { return fixed_ != nullptr; }
    const VS_FIXEDFILEINFO& Fixed() const { return *fixed_; }
    // A string of the U.S. English block, or "(none)".
    std::string String(const char* name) const;

private:
    std::vector<char> data_;
    const VS_FIXEDFILEINFO* fixed_ = nullptr;
};
