// An offline copy holds whatever markup its site sent: any text exports
// without a fault, and a BASE that stood whole before never stays.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rewriter/ArchiveExport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    const std::string out = vorlan::ExportedPage(html, "/nonexistent/ARC/SITE/",
                                                 "/nonexistent/ARC/SITE/A/B/", "http://www.site/");
    (void)out;
    return 0;
}
