// The Windows file-open and folder-browse dialogs for the front end. Both
// write the chosen path into the caller's buffer (size characters plus its
// NUL) and return its length, -1 when cancelled, -100 when it does not fit.
#pragma once
#include <windows.h>

const int kPickerCancelled = -1;
const int kPickerNoFit = -100;

// initialFolder, filter and title may be null. filter: pairs of text and
// wildcard, each item followed by "|". On -100 the buffer is left as it was.
extern "C" int WINAPI OpenDialog(HWND owner, const char* initialFolder, const char* filter,
                                 const char* title, char* buffer, int size);

// Also -100 when the chosen item is no file-system folder; the buffer is
// emptied for every result that is not a length.
extern "C" int WINAPI SelectFolderDialog(HWND owner, const char* title,
                                         const char* initialFolder, char* buffer, int size);
