// Switches the Windows version Wine reports the way "winecfg -v" does: both
// what GetVersionExA tells processes started afterwards and the version
// values under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion.
#pragma once
#include <string>

// version: "win10", "win81", "win7", "winxp", ... False when winecfg failed.
bool SwitchWineWindowsVersion(const char* version);

// Switches for the life of the object, then puts back what was reported
// before (Wine's own default when no version had been chosen).
class ScopedWineWindowsVersion {
public:
    explicit ScopedWineWindowsVersion(const char* version);
    ~ScopedWineWindowsVersion();
    bool Switched() const { return switched_; }

private:
    ScopedWineWindowsVersion(const ScopedWineWindowsVersion&) = delete;
    ScopedWineWindowsVersion& operator=(const ScopedWineWindowsVersion&) = delete;
    bool hadVersion_;
    std::string previous_;
    bool switched_;
};
