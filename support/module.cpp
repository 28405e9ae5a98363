/*
 * Defines the library's module handle, which starts out null.
 */
#include "support/module.h"

HINSTANCE g_libraryModule = nullptr;
