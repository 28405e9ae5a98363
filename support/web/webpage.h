// The background page request: GET a URL on a worker thread and read the
// number its answer begins with, waiting about two seconds at most.
#pragma once
#include <windows.h>

#include <cstdint>

// The library's single client, made when it loads and destroyed when it
// unloads (DllMain calls these).
void CreateW3Client();
void DestroyW3Client();

extern "C" int32_t WINAPI GetWebPage(const char* url);
