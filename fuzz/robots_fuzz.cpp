// A site's robots.txt is outside input: any text parses, and any path is
// decided, in time bounded by the lengths (many "*" included).
#include <cstddef>
#include <cstdint>
#include <string>

#include "site/RobotsTxt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find('\0');
    const vorlan::RobotsTxt robots(text.substr(0, cut), "webvorlan");
    const std::string path = cut == std::string::npos ? "/a/b/c.html" : text.substr(cut + 1);
    (void)robots.Allows(path);
    (void)robots.Allows("/");
    (void)robots.Allows(std::string(200, 'a'));
    return 0;
}
