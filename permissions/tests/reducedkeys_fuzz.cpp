// The key reduction for any list of subkeys (one per line): every entry is
// upper-case, at most two parts long, and there are never more entries than
// subkeys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reducedkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> subkeys;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        subkeys.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> reduced = ReduceKeyList(subkeys);
    if (reduced.size() > subkeys.size())
        __builtin_trap();
    for (const std::string& key : reduced) {
        size_t slashes = 0;
        for (char c : key) {
            if (c >= 'a' && c <= 'z')
                __builtin_trap();
            slashes += c == '\\';
        }
        if (slashes > 1)
            __builtin_trap();
    }
    IsNoProgressParameter(text.c_str());
    return 0;
}
