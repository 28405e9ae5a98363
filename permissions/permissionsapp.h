// The permissions program: a hidden window whose first timer tick resets the
// permissions of the Access keys, with or without a progress window.
#pragma once
#include <windows.h>

// The whole program; resources come from instance. Always 0.
int RunPermissionsProgram(HINSTANCE instance, const char* parameters);
