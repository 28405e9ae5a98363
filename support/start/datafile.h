// Checks made before the product opens a data file, and the folder offered for
// data files. (The sync-conflict check is shared with the launcher program.)
#pragma once
#include <windows.h>

// True when the path is a backup (".001" anywhere); the user is told how to
// restore it.
bool RefuseBackupFile(const char* path);

// True when the path names a QIF file: it is stored in QIFFile for the product
// to import and the caller's path is emptied.
bool HandOverQifFile(char* path);

// True when the product's window is open already (the caller must then not
// start a second copy). The window is brought forward unless quiet.
bool CheckOpenInstance(bool demoRequested, bool qifGiven, bool quiet);

// Ctrl+I to the focused window: the product imports the QIF file handed over.
void SendImportKeystroke();

// DatafilePath, or "Quillmark Data" in the user's documents (then saved as
// DatafilePath). out: 260 bytes.
bool GetDefaultDataFolder(char* out);

// The folder of the data file opened last. out: 260 bytes, unchanged on failure.
bool GetLastOpenedFolder(char* out);

// The folder to offer for data files. out: 260 bytes.
void ResolveDataPath(char* out);
