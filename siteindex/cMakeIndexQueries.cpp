#include "siteindex/cMakeIndexQueries.h"

#include <algorithm>
#include <memory>

#include "platform/files/Module1.h"
#include "siteindex/PipeList.h"
#include "siteindex/SiteLinkIndex.h"

namespace vorlan {

namespace {

// A top folder's "|" list of the folders below it, tested as the plain list
// is: on an automaton of it once it is long, so that a folder of many
// folders costs no scan of all of them for each.
class SecondFolders {
  public:
    bool Contains(const std::string& text) const {
        return long_ ? long_->Contains(text) : ListContains(text_, text);
    }
    void Add(const std::string& entry) {
        text_ += entry + "|";
        if (long_) {
            long_->Add(entry);
        } else if (text_.size() > kLong) {
            long_ = std::make_unique<PipeList>();
            long_->Add(std::string_view(text_).substr(0, text_.size() - 1));
        }
    }
    const std::string& text() const { return text_; }

  private:
    static constexpr std::size_t kLong = 4096;
    std::string text_;
    std::unique_ptr<PipeList> long_;
};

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

    // the top folders, each once, and where each one first stands: a page
    // of many folders made these a scan of the list for each
    PipeList tops;
    std::vector<SecondFolders> slots;
    for (const std::string& entry : folders) {
        const std::string top = entry.substr(0, entry.find('/'));
        if (!tops.Contains(top)) {
            tops.Add(top);
            slots.emplace_back();
        }
    }
    const std::string& T = tops.text();
    std::vector<std::size_t> pipes;
    for (std::size_t p = T.find('|'); p != std::string::npos; p = T.find('|', p + 1))
        pipes.push_back(p);
    for (const std::string& entry : folders) {
        const std::string top = entry.substr(0, entry.find('/'));
        const std::size_t slash = entry.find('/');
        std::string second;
        if (slash != std::string::npos) {
            const std::size_t next = entry.find('/', slash + 1);
            second = entry.substr(slash + 1,
                                  next == std::string::npos ? std::string::npos : next - slash - 1);
        }
        const std::size_t at = tops.Find(top);
        if (at == std::string::npos) continue;
        // its slot: the "|" before it
        const auto slot = static_cast<std::size_t>(
            std::lower_bound(pipes.begin(), pipes.end(), at) - pipes.begin());
        if (slot < slots.size() && !slots[slot].Contains(second)) slots[slot].Add(second);
    }

    std::string queries;
    const std::vector<std::string> topNames = Entries(T);
    for (std::size_t k = 0; k < topNames.size(); ++k) {
        const std::string prefix = base + ToLowerAscii(topNames[k]) + "/";
        bool gave = false;
        for (const std::string& name : Entries(k < slots.size() ? slots[k].text() : "")) {
            if (name.empty()) break;
            queries += prefix + ToLowerAscii(name) + "/|";
            gave = true;
        }
        if (!gave) queries += prefix + "|";
    }
    // a page's many pages: each entry taken where it stands in the list
    for (std::size_t from = 0, bar; (bar = pageList.find('|', from)) != std::string::npos;
         from = bar + 1) {
        std::string_view page(pageList.data() + from, bar - from);
        page = page.substr(0, page.find_last_not_of(' ') + 1);  // as Entries trims it
        queries += base;
        for (char c : page) queries += LowerAscii(c);
        queries += ".html|";
    }
    return queries;
}

}  // namespace vorlan
