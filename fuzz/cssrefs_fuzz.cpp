// Any style text: no fault, and every reference lies inside the text, after
// the one before it, its value inside it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rewriter/CssReferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view css(reinterpret_cast<const char*>(data), size);
    std::size_t last = 0;
    vorlan::ScanCssReferences(css, [&](const vorlan::CssReference& r) {
        if (r.at < last || r.length == 0 || r.at + r.length > size) std::abort();
        if (r.valueAt < r.at || r.valueAt + r.valueLength > r.at + r.length) std::abort();
        last = r.at + r.length;
    });
    return 0;
}
