#include "shell/CrawlFrontier.h"

#include "platform/files/TextPieces.h"
#include "site/cIE.h"

namespace vorlan {

CrawlFrontier::CrawlFrontier(int depth, std::size_t maxPages)
    : depth_(depth), maxPages_(maxPages) {}

std::string CrawlFrontier::ArchiveName(const std::string& address) {
    // pages alike up to the first dot are archived under names of their own
    return PageKey(address);
}

std::string CrawlFrontier::Normal(const std::string& address) const {
    std::string a = Trim(address);
    if (const std::size_t hash = a.find('#'); hash != std::string::npos) a.erase(hash);
    const std::string lower = ToLowerAscii(a.substr(0, 8));
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) a = "http://" + a;
    return StripUserInfo(a);
}

void CrawlFrontier::AddStart(const std::string& address) {
    const std::string name = ArchiveName(address);
    const std::string site = name.substr(0, name.find('/'));
    if (!site.empty()) {
        // the host as the reader typed it: index queries name "www." hosts
        const std::string n = Normal(address);
        const std::size_t from = n.find("://") + 3;
        hosts_.emplace(site, n.substr(0, n.find('/', from)));
    }
    if (!name.empty() && !seen_.insert(name).second) return;
    queue_.push_back({address, 0, true});
}

void CrawlFrontier::AddFound(const std::vector<std::string>& addresses, int depth, bool guessed) {
    if (depth + 1 > depth_) return;
    for (const std::string& found : addresses) {
        if (found.empty()) continue;
        std::string a = Normal(found);
        if (a.find('?') != std::string::npos) continue;  // query pages are not crawled
        const std::string name = ArchiveName(a);
        const std::string site = name.substr(0, name.find('/'));
        if (name.empty() || !hosts_.count(site) || seen_.count(name) || blocked_.count(name))
            continue;
        // on the host the start page was reached by
        const std::size_t from = a.find("://") + 3, slash = a.find('/', from);
        a = hosts_.at(site) + (slash == std::string::npos ? "/" : a.substr(slash));
        if (auto r = robots_.find(site);
            r != robots_.end() && !r->second.Allows(a.substr(a.find('/', a.find("://") + 3)))) {
            blocked_.insert(name);
            continue;
        }
        seen_.insert(name);
        queue_.push_back({a, depth + 1, false, guessed});
    }
}

void CrawlFrontier::SetRobots(const std::string& site, RobotsTxt robots) {
    robots_[site] = std::move(robots);
}

std::optional<CrawlFrontier::Page> CrawlFrontier::Next() {
    if (queue_.empty()) return std::nullopt;
    // the reader's own addresses always; the limit counts the found ones
    if (!queue_.front().asked && maxPages_ > 0 && started_ >= maxPages_) return std::nullopt;
    Page p = queue_.front();
    queue_.pop_front();
    ++started_;
    return p;
}

}  // namespace vorlan
