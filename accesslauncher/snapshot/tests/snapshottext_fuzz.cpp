// Any snapshot file: the reader must neither crash nor read outside the
// bytes; what it gives back must be made of those bytes' text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "snapshot/snapshottext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const SnapshotTriple& triple : ReadSnapshotText(bytes)) {
        if (triple.data.empty() ||
            triple.entryPath.size() + triple.type.size() + triple.data.size() > size + 1)
            __builtin_trap();
        uint32_t number = 0;
        ParseSnapshotNumber(triple.data, number);
    }
    // Enciphered text reads back the same whatever it holds.
    if (bytes.find_first_of(std::string("\0\n\t=\xFF", 5)) == std::string::npos && size > 0) {
        std::string line = bytes + "\t=REG_SZ\tx\n";
        std::string file = EncipherSnapshot(line);
        auto triples = ReadSnapshotText(file);
        if (triples.size() != 1 || triples[0].data != "x")
            __builtin_trap();
        // Cut at any block boundary, the line has lost its end: nothing.
        for (size_t cut = 8; cut < file.size(); cut += 8)
            if (!ReadSnapshotText(file.substr(0, cut)).empty())
                __builtin_trap();
    }
    return 0;
}
