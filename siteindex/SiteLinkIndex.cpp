#include "siteindex/SiteLinkIndex.h"

#include <utility>

#include "platform/files/Module1.h"
#include "siteindex/PipeList.h"

namespace vorlan {

bool ListContains(const std::string& list, const std::string& text) {
    return !list.empty() && (text.empty() || list.find(text) != std::string::npos);
}

std::string BuildSiteLinkIndex(cGSN& parser, const std::vector<std::string>& PageLinks,
                               const std::string& Root, std::int32_t TreeDepth) {
    // Each link's place first, so that the lists have room for all they may
    // take before the first is added.
    enum class To { kPages, kFolders, kSites };
    std::vector<std::pair<To, std::string>> placed;
    std::size_t pageChars = 0, folderChars = 0;
    for (std::size_t i = 0; i + 1 < PageLinks.size(); ++i) {
        std::string a = Trim(PageLinks[i]);
        if (auto q = a.find('?'); q != std::string::npos) a.erase(q);
        if (a.size() < 5 || ToUpperAscii(a.substr(a.size() - 5)) != ".HTML") continue;

        std::string s = parser.GetSiteName(a);
        const std::int32_t e = CountOccurrences(parser.folders, "/");
        if (e > TreeDepth + 2 || e < TreeDepth || (s == Root && parser.folders.empty())) {
            if (!parser.Page.empty()) {
                pageChars += parser.Page.size() + 1;
                placed.emplace_back(To::kPages, parser.Page);
            }
        } else if (s == Root) {
            folderChars += parser.folders.size() + 1;
            placed.emplace_back(To::kFolders, parser.folders);
        } else {
            placed.emplace_back(To::kSites, std::move(s));
        }
    }
    PipeList F, P;
    F.Reserve(folderChars);
    P.Reserve(pageChars);
    std::string S;
    for (const auto& [to, entry] : placed) {
        if (to == To::kSites)
            S += entry + "|";
        else if (PipeList& list = to == To::kPages ? P : F; !list.Contains(entry))
            list.Add(entry);
    }
    return "~!~" + F.text() + "~!~" + P.text() + "~!~" + S;
}

}  // namespace vorlan
