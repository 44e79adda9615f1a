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

std::string PageName(const std::string& segment) {
    if (segment.empty()) return "Index";
    return segment.substr(0, segment.find('.'));
}

}  // namespace

std::string cGSN::GetSiteName(std::string& URL) {
    Root.clear();
    SubFolder.clear();
    folders.clear();
    Page.clear();
    // the fragment names a place in the page, never a page or a folder, and
    // a user name or password is no part of the site
    if (const std::size_t hash = URL.find('#'); hash != std::string::npos) URL.erase(hash);
    URL = ToUpperAscii(StripUserInfo(URL));

    std::size_t n = 0;
    for (std::string_view prefix : kPrefixes) {
        if (URL.compare(0, prefix.size(), prefix) == 0) {
            n = prefix.size();
            break;
        }
    }
    if (n == 0 || n == URL.size()) return {};
    std::vector<std::string> s = SplitAt(URL.substr(n), "/");
    if (s[0].empty()) return {};  // no host: no web address either

    Protocol = URL.substr(0, n);
    if (s.size() == 1) s.emplace_back();
    const std::size_t k = s.size() - 1;

    NetRoot = s[0];
    for (std::size_t i = 1; i < k; ++i) folders += s[i] + "/";
    Page = PageName(s[k]);

    std::string result;
    if (s[0].find('.') != std::string::npos) {
        std::vector<std::string> l = SplitAt(s[0], ".");
        const std::size_t m = l.size() - 1;
        Domain = l[m];
        Root = l[m - 1];
        for (std::size_t i = 0; i + 1 < m; ++i) SubFolder += l[i] + ".";
        result = SubFolder + Root + "." + Domain;
    } else {
        // A host without labels (localhost) names its site by itself.
        Root = s[0];
        Domain.clear();
        result = Root;
    }
    SubFolder.clear();
    return result;
}

}  // namespace vorlan
