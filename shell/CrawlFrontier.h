// The pages a crawl archives: breadth first from the start addresses to a
// depth, on the start pages' own sites only, each page once, query
// pages and what a site's robots.txt disallows left out.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "site/RobotsTxt.h"

namespace vorlan {

class CrawlFrontier {
  public:
    struct Page {
        std::string address;
        int depth = 0;
        bool asked = false;    // a start address of the command line
        bool guessed = false;  // made from the site's index, not linked to
        // held by a worker that died, which may have written its copy and
        // not told: saved again rather than taken for archived
        bool again = false;
    };

    // depth: how many links away from a start page; maxPages 0: no limit.
    CrawlFrontier(int depth, std::size_t maxPages);

    // Taken whatever robots.txt says: the reader asked for it.
    void AddStart(const std::string& address);
    // The addresses a page at `depth` leads to (its links, the index
    // queries made from them; without a scheme they are taken as http).
    void AddFound(const std::vector<std::string>& addresses, int depth, bool guessed = false);
    void SetRobots(const std::string& site, RobotsTxt robots);

    // The next page to archive, while any is left and the limit allows.
    std::optional<Page> Next();
    // Pages found so far (handed out or waiting), and those handed out.
    std::size_t found() const { return seen_.size(); }
    std::size_t started() const { return started_; }
    // How many addresses robots.txt kept out.
    std::size_t disallowed() const { return blocked_.size(); }
    // The sites of the start pages, as the archive names them, each with the
    // scheme and host a start page reached it by ("http://www.example.com").
    const std::map<std::string, std::string>& hosts() const { return hosts_; }

    // What tells the page apart in the archive (PageKey): site, folders and
    // the whole last segment, upper case; empty for no web address.
    static std::string ArchiveName(const std::string& address);

  private:
    std::string Normal(const std::string& address) const;

    int depth_;
    std::size_t maxPages_;
    std::size_t started_ = 0;
    std::set<std::string> blocked_;  // pages robots.txt keeps out
    std::deque<Page> queue_;
    std::set<std::string> seen_;                // pages, by ArchiveName
    std::map<std::string, std::string> hosts_;  // site -> the host a start page named it by
    std::map<std::string, RobotsTxt> robots_;
};

}  // namespace vorlan
