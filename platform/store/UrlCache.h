// The index of every address the browser engine requested, with its entry
// type, one row per address, enumerated one entry at a time in the order the
// addresses were first recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/store/Sqlite.h"

namespace vorlan {

constexpr std::uint32_t NORMAL_CACHE_ENTRY = 1;

struct CacheEntry {
    std::string sourceUrl;
    std::uint32_t entryType;
};

class UrlCache {
  public:
    // path: the SQLite file, created with its folder on first use.
    explicit UrlCache(std::string path = DefaultPath());
    // $XDG_CACHE_HOME/webvorlan/urlcache.sqlite3, or under ~/.cache.
    static std::string DefaultPath();

    // A user name or password in the address is not kept.
    void Record(const std::string& url, std::uint32_t entryType = NORMAL_CACHE_ENTRY);
    void Record(const std::vector<std::string>& urls, std::uint32_t entryType = NORMAL_CACHE_ENTRY);

    // Visits every entry once, oldest first. Throws std::runtime_error when the
    // index cannot be read; entries visited before the failure stay visited.
    void Enumerate(const std::function<void(const CacheEntry&)>& visit) const;

    ~UrlCache();
    UrlCache(const UrlCache&) = delete;
    UrlCache& operator=(const UrlCache&) = delete;

  private:
    // Kept open: opening and closing costs more than a page's records.
    sql::Db& Store() const;

    std::string path_;
    mutable std::mutex mutex_;
    mutable sql::KeptOpen db_;
};

}  // namespace vorlan
