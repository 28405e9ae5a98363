// Any URL and any answer text: splitting and reading the answer's number must
// stay inside their buffers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "web/webtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    UrlParts parts;
    SplitUrl(text.c_str(), parts);
    AnswerResult(text.c_str());
    return 0;
}
