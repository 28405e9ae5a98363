// Base64 both ways, the sync-conflict texts and the program-name rule for any
// input; whatever is encoded decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base64.h"
#include "cloudfolder.h"
#include "commandline.h"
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
    const char* arguments = ArgumentsAfterProgramName(bytes.c_str());
    if (arguments < bytes.c_str() || arguments > bytes.c_str() + bytes.size())
        __builtin_trap();
    return 0;
}
