#include "siteindex/SiteLinkIndex.h"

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

// Below this many links a second thread costs more than it saves.
constexpr std::size_t kLinksForTwoThreads = 2000;

}  // namespace

std::string BuildSiteLinkIndex(cGSN& parser, const std::vector<std::string>& PageLinks,
                               const std::string& Root, std::int32_t TreeDepth) {
    // Each link's place first, so that the lists have room for all they may
    // take before the first is added; a page of many links places its first
    // half on a thread of its own (the caller's parser takes the last link).
    const std::size_t n = PageLinks.empty() ? 0 : PageLinks.size() - 1;
    std::size_t half = 0;
    Placed first, second;
    std::future<std::size_t> firstHalf;
    if (n >= kLinksForTwoThreads) {
        half = n / 2;
        try {
            firstHalf = std::async(std::launch::async, [&] {
                cGSN own;
                return Place(own, PageLinks, 0, half, Root, TreeDepth, first);
            });
        } catch (const std::system_error&) {
            half = 0;  // no thread to be had: all here
        }
    }
    const std::size_t last = Place(parser, PageLinks, half, n, Root, TreeDepth, second);
    if (firstHalf.valid()) {
        const std::size_t lastOfFirst = firstHalf.get();
        if (std::string a; last == std::string::npos && lastOfFirst != std::string::npos &&
                           Prepare(PageLinks[lastOfFirst], a))
            parser.GetSiteName(a);
    }

    std::vector<std::string_view> folders, pages;
    std::string S;
    for (const Placed* placed : {&first, &second})
        for (const auto& [to, entry] : placed->links) {
            if (to == To::kSites)
                S += entry + "|";
            else
                (to == To::kPages ? pages : folders).push_back(entry);
        }
    return "~!~" + PipeList::Joined(folders) + "~!~" + PipeList::Joined(pages) + "~!~" + S;
}

}  // namespace vorlan
