// Any queue file text: the checks and the description line must stay inside
// the buffer, and the line taken must leave the rest of the text as it was.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "queuetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> buffer(data, data + size);
    buffer.resize(size + 10, '\0');
    std::string before = buffer.data();
    CheckQueueText(buffer.data());
    std::string status = TakeDescriptionLine(buffer.data());
    std::string after = buffer.data();
    if (after.size() > before.size() || before.compare(before.size() - after.size(),
                                                       after.size(), after) != 0)
        __builtin_trap();
    if (status.size() > 9 + kMaxDescriptionLength)
        __builtin_trap();
    ChooseEmailMode(before.c_str());
    LeadingShort(before.c_str());
    return 0;
}
