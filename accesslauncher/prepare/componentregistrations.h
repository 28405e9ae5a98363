// Server paths of the COM classes Access and its data-access engine register.
#pragma once
#include <string>

// Which folder a server file lives in.
enum ComponentFolder {
    kAccessFolder,  // beside MSACCESS.EXE
    kSharedFolder,  // the Office shared components folder of that version
};

struct ComponentRegistration {
    const char* classKey;   // subkey of HKLM\SOFTWARE\Classes\CLSID
    const char* serverKey;  // subkey of the class key whose default value is rewritten
    ComponentFolder folder;
    const char* file;       // appended to the folder, letter case as Access installs it
};

extern const ComponentRegistration kComponentRegistrations[];
extern const int kComponentRegistrationCount;

// Points every existing registration of the table into accessFolder or
// sharedFolder (both without a trailing backslash). Missing or protected
// registrations are skipped; none is created.
void RepairComponentRegistrations(const std::string& accessFolder, const std::string& sharedFolder);
