#include "siteindex/SiteLinkIndex.h"

#include "platform/files/Module1.h"
#include "siteindex/PipeList.h"

namespace vorlan {

bool ListContains(const std::string& list, const std::string& text) {
    return !list.empty() && (text.empty() || list.find(text) != std::string::npos);
}

std::string BuildSiteLinkIndex(cGSN& parser, const std::vector<std::string>& PageLinks,
                               const std::string& Root, std::int32_t TreeDepth) {
    PipeList F, P;
    std::string S;
    auto addPage = [&P](const std::string& page) {
        if (!page.empty() && !P.Contains(page)) P.Add(page);
    };
    for (std::size_t i = 0; i + 1 < PageLinks.size(); ++i) {
        std::string a = Trim(PageLinks[i]);
        if (auto q = a.find('?'); q != std::string::npos) a.erase(q);
        if (a.size() < 5 || ToUpperAscii(a.substr(a.size() - 5)) != ".HTML") continue;

        const std::string s = parser.GetSiteName(a);
        const std::string folders = parser.folders;
        const std::string page = parser.Page;
        const std::int32_t e = CountOccurrences(folders, "/");
        if (e > TreeDepth + 2 || e < TreeDepth) {
            addPage(page);
        } else if (s == Root) {
            if (!folders.empty()) {
                if (!F.Contains(folders)) F.Add(folders);
            } else {
                addPage(page);
            }
        } else {
            S += s + "|";
        }
    }
    return "~!~" + F.text() + "~!~" + P.text() + "~!~" + S;
}

}  // namespace vorlan
