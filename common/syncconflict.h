// Warns before a data file in a synchronised cloud folder is opened while
// someone else seems to have it open.
#pragma once

// True when the path names an existing file that is not a folder. Errors
// other than "not found" (a sharing violation while a sync client writes the
// file, say) are retried every 100 ms, 11 attempts in all.
bool IsExistingFile(const char* path);

// True to go on, false when the user declined. An empty path means the data
// file opened last.
bool CheckSyncConflict(const char* path);
