#include "site/ArchivedAddress.h"

#include "platform/files/TextPieces.h"
#include "site/cGSN.h"

namespace vorlan {

std::string WebAddressOfArchivePath(const std::string& root, const std::string& path,
                                    const std::vector<std::string>& siteAddresses) {
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return {};
    const std::string below = path.substr(root.size());
    const std::size_t slash = below.find('/');
    const std::string folder = below.substr(0, slash);
    if (folder.empty() || folder == "." || folder == "..") return {};
    std::string rest = slash == std::string::npos ? std::string() : below.substr(slash + 1);
    // a way out of the site folder names no page of the site
    if (rest == ".." || rest.rfind("../", 0) == 0 || rest.find("/../") != std::string::npos ||
        EndsWith(rest, "/.."))
        return {};

    std::string prefix = "http://" + ToLowerAscii(folder);
    for (const std::string& siteAddress : siteAddresses) {
        cGSN gsn;
        std::string site = siteAddress;
        const std::string name = gsn.GetSiteName(site);
        if (name.empty() || name != ToUpperAscii(folder)) continue;
        // the scheme and host as the page of that site wrote them
        const std::size_t scheme = siteAddress.find("://");
        const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
        const std::size_t end = siteAddress.find_first_of("/?#", start);
        std::string host = siteAddress.substr(start, end == std::string::npos ? end : end - start);
        if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
        const std::string protocol =
            scheme == std::string::npos ? "http" : ToLowerAscii(siteAddress.substr(0, scheme));
        if (host.empty()) continue;
        prefix = protocol + "://" + ToLowerAscii(host);
        break;
    }
    return prefix + "/" + rest;
}

}  // namespace vorlan
