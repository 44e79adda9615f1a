#include "siteindex/SiteLinkIndex.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <utility>

#include "platform/files/Module1.h"
#include "siteindex/PipeList.h"

namespace vorlan {

bool ListContains(const std::string& list, const std::string& text) {
    return !list.empty() && (text.empty() || list.find(text) != std::string::npos);
}

namespace {

enum class To { kPages, kFolders, kSites };

struct Placed {
    std::vector<std::pair<To, std::string>> links;
};

// The link as it is parsed; false for a link to no .html page.
bool Prepare(const std::string& link, std::string& a) {
    a = Trim(link);
    if (auto q = a.find('?'); q != std::string::npos) a.erase(q);
    return a.size() >= 5 && ToUpperAscii(a.substr(a.size() - 5)) == ".HTML";
}

// Each link's place, links [from, to) of PageLinks. Returns the last link
// parsed, npos for none.
std::size_t Place(cGSN& parser, const std::vector<std::string>& PageLinks, std::size_t from,
                  std::size_t to, const std::string& Root, std::int32_t TreeDepth, Placed& placed) {
    std::size_t last = std::string::npos;
    std::string a;
    placed.links.reserve(to - from);  // a page of many links would move them again at each growth
    for (std::size_t i = from; i < to; ++i) {
        if (!Prepare(PageLinks[i], a)) continue;
        last = i;
        std::string s = parser.GetSiteName(a);
        const std::int32_t e = CountOccurrences(parser.folders, "/");
        if (e > TreeDepth + 2 || e < TreeDepth || (s == Root && parser.folders.empty())) {
            if (!parser.Page.empty()) placed.links.emplace_back(To::kPages, parser.Page);
        } else if (s == Root) {
            placed.links.emplace_back(To::kFolders, parser.folders);
        } else {
            placed.links.emplace_back(To::kSites, std::move(s));
        }
    }
    return last;
}

// Below this many links a second thread costs more than it saves; a part
// has at least half as many.
constexpr std::size_t kLinksForTwoThreads = 2000;
constexpr std::size_t kMostParts = 4;

}  // namespace

std::string BuildSiteLinkIndex(cGSN& parser, const std::vector<std::string>& PageLinks,
                               const std::string& Root, std::int32_t TreeDepth) {
    // Each link's place first; a page of many links is placed in parts, all
    // but the last on threads of their own (the caller's parser takes the
    // last part, and ends holding the last link parsed).
    const std::size_t n = PageLinks.empty() ? 0 : PageLinks.size() - 1;
    const std::size_t parts = n >= kLinksForTwoThreads
                                  ? std::min<std::size_t>(kMostParts, n / (kLinksForTwoThreads / 2))
                                  : 1;
    std::vector<Placed> placed(parts);
    std::vector<std::future<std::size_t>> before(parts - 1);
    auto from = [n, parts](std::size_t p) { return n * p / parts; };
    for (std::size_t p = 0; p + 1 < parts; ++p) {
        auto place = [&, p] {
            cGSN own;
            return Place(own, PageLinks, from(p), from(p + 1), Root, TreeDepth, placed[p]);
        };
        try {
            before[p] = std::async(std::launch::async, place);
        } catch (const std::system_error&) {
            before[p] = std::async(std::launch::deferred, place);  // no thread to be had
        }
    }
    std::size_t last = Place(parser, PageLinks, from(parts - 1), n, Root, TreeDepth, placed.back());
    std::vector<std::size_t> lasts(before.size());
    for (std::size_t p = 0; p < before.size(); ++p) lasts[p] = before[p].get();
    for (std::size_t p = lasts.size(); p > 0 && last == std::string::npos; --p)
        if (std::string a;
            lasts[p - 1] != std::string::npos && Prepare(PageLinks[lasts[p - 1]], a)) {
            parser.GetSiteName(a);
            last = lasts[p - 1];
        }

    std::vector<std::string_view> folders, pages;
    std::string S;
    for (const Placed& part : placed)
        for (const auto& [to, entry] : part.links) {
            if (to == To::kSites)
                S += entry + "|";
            else
                (to == To::kPages ? pages : folders).push_back(entry);
        }
    return "~!~" + PipeList::Joined(folders) + "~!~" + PipeList::Joined(pages) + "~!~" + S;
}

}  // namespace vorlan
