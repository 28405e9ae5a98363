// A program's or library's resources: its version, as Explorer shows it, and
// the bytes of one resource.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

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

// The bytes of resource type/id in the program or library at path, read
// without running it: ASSERT_TRUE(ReadResource(…)) names what was missing.
::testing::AssertionResult ReadResource(const std::string& path, const char* type, int id,
                                        std::string& bytes);
