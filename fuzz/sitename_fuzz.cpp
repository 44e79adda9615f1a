// Any address: no crash, and the site name of a prefixed address is one path
// component, so it can never lead out of the archive root.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "site/cGSN.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string url(reinterpret_cast<const char*>(data), size);
    vorlan::cGSN p;
    std::string site = p.GetSiteName(url);
    if (site.find('/') != std::string::npos) std::abort();
    if (!site.empty() && site != p.NetRoot) std::abort();
    if (p.Page.find('/') != std::string::npos) std::abort();
    if (!p.folders.empty() && p.folders.back() != '/') std::abort();
    // A second call on the same object must hold as well.
    std::string again = url;
    if (p.GetSiteName(again) != site) std::abort();
    return 0;
}
