// Writing and removing the product's settings (the reader is shared with the
// launcher program).
#pragma once
#include <windows.h>

#include "common/settingsreader.h"

// Longest value stored; longer ones are cut.
const size_t kMaxSettingLength = 2047;

// 1 when written or an existing non-empty value was kept (overwrite 0), and
// when a password too long for its stored form was refused without writing;
// 0 for an unknown index.
extern "C" unsigned char WINAPI WriteSetting(int index, const char* value, int overwrite);

// 1 when the value was deleted, else 0.
extern "C" int WINAPI RemoveSetting(int index);
