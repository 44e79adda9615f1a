#include "siteindex/cMakeIndexQueries.h"

#include "platform/files/Module1.h"
#include "siteindex/SiteLinkIndex.h"

namespace vorlan {

namespace {

// The entries of a "|" list: text after the last "|" is no entry; trailing
// spaces are dropped.
std::vector<std::string> Entries(const std::string& list) {
    std::vector<std::string> out = PiecesEndedBy(list, "|");
    for (std::string& e : out) e = TrimEnd(e);
    return out;
}

}  // namespace

std::string cMakeIndexQueries::MakeIndexQueries(const std::vector<std::string>& Indeces,
                                                const std::string& NetRoot) {
    std::string queries = IndexQueriesOf(Indeces, NetRoot);
    Yield();
    return queries;
}

std::string IndexQueriesOf(const std::vector<std::string>& Indeces, const std::string& NetRoot) {
    const std::string base = "www." + ToLowerAscii(NetRoot) + "/";
    const std::string& folderList = Indeces.at(1);
    const std::string& pageList = Indeces.at(2);
    const std::vector<std::string> folders = Entries(folderList);

    std::string T;
    std::vector<std::string> slots;
    for (const std::string& entry : folders) {
        const std::string top = entry.substr(0, entry.find('/'));
        if (!ListContains(T, top)) {
            T += top + "|";
            slots.emplace_back();
        }
    }
    for (const std::string& entry : folders) {
        const std::string top = entry.substr(0, entry.find('/'));
        const std::size_t slash = entry.find('/');
        std::string second;
        if (slash != std::string::npos) {
            const std::size_t next = entry.find('/', slash + 1);
            second = entry.substr(slash + 1,
                                  next == std::string::npos ? std::string::npos : next - slash - 1);
        }
        const std::size_t at = T.find(top);
        if (at == std::string::npos) continue;
        const std::size_t slot = static_cast<std::size_t>(CountOccurrences(T.substr(0, at), "|"));
        if (slot < slots.size() && !ListContains(slots[slot], second)) slots[slot] += second + "|";
    }

    std::string queries;
    const std::vector<std::string> tops = Entries(T);
    for (std::size_t k = 0; k < tops.size(); ++k) {
        const std::string prefix = base + ToLowerAscii(tops[k]) + "/";
        bool gave = false;
        for (const std::string& name : Entries(k < slots.size() ? slots[k] : "")) {
            if (name.empty()) break;
            queries += prefix + ToLowerAscii(name) + "/|";
            gave = true;
        }
        if (!gave) queries += prefix + "|";
    }
    if (!pageList.empty())
        for (const std::string& page : Entries(pageList))
            queries += base + ToLowerAscii(page) + ".html|";
    return queries;
}

}  // namespace vorlan
