// Any address: no crash, and the site name of a prefixed address is one path
// component, so it can never lead out of the archive root.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "site/cGSN.h"
#include "site/cIE.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string url(reinterpret_cast<const char*>(data), size);
    vorlan::cGSN p;
    std::string site = p.GetSiteName(url);
    if (site.find('/') != std::string::npos) std::abort();
    if (!site.empty() && site != p.NetRoot) std::abort();
    if (p.Page.find('/') != std::string::npos) std::abort();
    if (!p.folders.empty() && p.folders.back() != '/') std::abort();
    // The names a copy may take stay in the page folder, and only the page
    // name can lack a dot: no other name is any address's page name.
    const std::vector<std::string> names = vorlan::ArchiveNames(url);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || names[i].find('/') != std::string::npos) std::abort();
        if (i == 0 ? names[i] != p.Page : names[i].find('.') == std::string::npos) std::abort();
    }
    // A second call on the same object must hold as well.
    std::string again = url;
    if (p.GetSiteName(again) != site) std::abort();
    return 0;
}
