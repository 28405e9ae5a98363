// Windows Installer's component query, answered by a test. The Access
// launcher binds MsiGetComponentPathA at run time, so its lookup through
// GetProcAddress in the test executable is what gets redirected.
#pragma once
#include <windows.h>

#include "importhook.h"

typedef UINT(WINAPI* ComponentPathQuery)(LPCSTR product, LPCSTR component, LPSTR path,
                                         DWORD* size);

// For the life of the object, GetProcAddress(…, "MsiGetComponentPathA") from
// the test executable gives answer, or with a null answer fails as in a
// Windows Installer too old to have the query; every other lookup goes
// through as usual.
class ScriptedComponentPath {
public:
    explicit ScriptedComponentPath(ComponentPathQuery answer);
    ~ScriptedComponentPath();

    bool Installed() const { return hook_.Installed(); }

    // The module the query was last looked up in (null before any lookup).
    HMODULE LookedUpIn() const;
    void ForgetLookUp();

private:
    ScriptedComponentPath(const ScriptedComponentPath&) = delete;
    ScriptedComponentPath& operator=(const ScriptedComponentPath&) = delete;

    ImportHook hook_;
};
