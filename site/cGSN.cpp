#include "site/cGSN.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/files/Module1.h"

namespace vorlan {

namespace {

// Tried in this order, at the start of the address only: a prefix further in
// (a query holding another address) says nothing about this one.
constexpr std::array<std::string_view, 5> kPrefixes = {"HTTP://WWW.", "HTTPS://WWW.", "HTTP://",
                                                       "HTTPS://", "WWW."};

}  // namespace

std::string cGSN::GetSiteName(std::string& URL) {
    Root.clear();
    SubFolder.clear();
    folders.clear();
    Page.clear();
    // the fragment names a place in the page, never a page or a folder, and
    // a user name or password is no part of the site
    if (const std::size_t hash = URL.find('#'); hash != std::string::npos) URL.erase(hash);
    if (const std::size_t scheme = URL.find("://"); scheme != std::string::npos)
        if (const std::size_t at = UserInfoEnd(URL, scheme); at != std::string::npos)
            URL.erase(scheme + 3, at + 1 - (scheme + 3));
    for (char& c : URL) c = UpperAscii(c);

    std::size_t n = 0;
    for (std::string_view prefix : kPrefixes) {
        if (URL.compare(0, prefix.size(), prefix) == 0) {
            n = prefix.size();
            break;
        }
    }
    if (n == 0 || n == URL.size()) return {};
    // Cut in place, as a page's many links are: the host up to the first
    // "/", the folders up to the last, then the page's segment.
    const std::string_view rest = std::string_view(URL).substr(n);
    const std::size_t hostEnd = rest.find('/');
    const std::string_view host = rest.substr(0, hostEnd);
    if (host.empty()) return {};  // no host: no web address either

    Protocol.assign(URL, 0, n);
    std::string_view last;
    if (hostEnd != std::string_view::npos) {
        const std::size_t lastSlash = rest.rfind('/');
        last = rest.substr(lastSlash + 1);
        if (lastSlash > hostEnd) folders.assign(rest.substr(hostEnd + 1, lastSlash - hostEnd));
    }
    NetRoot.assign(host);
    Page = last.empty() ? std::string("Index") : std::string(last.substr(0, last.find('.')));

    const std::size_t lastDot = host.rfind('.');
    if (lastDot != std::string_view::npos) {
        Domain.assign(host.substr(lastDot + 1));
        const std::size_t before =
            lastDot == 0 ? std::string_view::npos : host.rfind('.', lastDot - 1);
        const std::size_t from = before == std::string_view::npos ? 0 : before + 1;
        Root.assign(host.substr(from, lastDot - from));
    } else {
        // A host without labels (localhost) names its site by itself.
        Root.assign(host);
        Domain.clear();
    }
    // the labels before the site's two, then those two: the host itself
    return std::string(host);
}

}  // namespace vorlan
