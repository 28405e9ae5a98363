// Whether a path lies in a folder that a file-sync service mirrors.
#pragma once

// True when the path contains \Dropbox\, \Google Drive\ or \GoogleDrive\,
// letters A to Z compared without regard to case. Null gives false.
bool IsInCloudFolder(const char* path);
