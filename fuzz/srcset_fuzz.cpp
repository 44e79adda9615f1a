// Any srcset value: no fault, and every candidate's URL stands where it
// says, after the one before it, with no blank in it and no comma at its end.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rewriter/Srcset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    std::size_t last = 0;
    for (const vorlan::SrcsetCandidate& c : vorlan::ParseSrcset(value)) {
        if (c.urlAt < last || c.urlLength == 0 || c.urlAt + c.urlLength > size) std::abort();
        if (value.substr(c.urlAt, c.urlLength) != c.url) std::abort();
        if (c.url.back() == ',' || c.url.find_first_of(" \t\n\r\f") != std::string_view::npos)
            std::abort();
        last = c.urlAt + c.urlLength;
    }
    return 0;
}
