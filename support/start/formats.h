// Report and clipboard format rows that Access offers for the product. Two
// generations of the product can be installed side by side and use different
// rows, so each start command writes its own generation's set first.
#pragma once
#include <windows.h>

#include "formattables.h"

// 1 when the key was created or opened and the REG_SZ value written.
int WriteRow(HKEY hive, const char* keyPath, DWORD type, const char* name, const char* data);

// 1 when the value under HKEY_LOCAL_MACHINE was deleted.
int DeleteRow(const char* keyPath, const char* name);

// Writes and deletes the set's rows in their order; every row is attempted.
// When the set did not take effect whole, its rows are put back as they were.
void RegisterFormatSet(const FormatSet& set);

void RegisterVersion5Formats();
void RegisterVersion6Formats();
