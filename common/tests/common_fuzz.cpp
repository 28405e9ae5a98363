// Base64 both ways and the sync-conflict texts for any input; whatever is
// encoded decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base64.h"
#include "cloudfolder.h"
#include "syncconflicttext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (Base64Decode(Base64Encode(bytes)) != bytes)
        __builtin_trap();
    Base64Decode(bytes);
    IsInCloudFolder(bytes.c_str());
    LockFilePath(bytes, size % 2 == 0);
    SyncConflictMessage(bytes);
    return 0;
}
