// The permissions program: a hidden window whose first timer tick resets the
// permissions of the Access keys, with or without a progress window.
#pragma once
#include <windows.h>

// The whole program; resources come from instance. Always 0.
int RunPermissionsProgram(HINSTANCE instance, const char* parameters);

// Resets every reduced Access key under HKEY_LOCAL_MACHINE\SOFTWARE\CLASSES,
// then the two machine keys.
void RunPermissionReset(HINSTANCE instance, bool showProgress);
