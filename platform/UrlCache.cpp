#include "platform/UrlCache.h"

#include <cstdlib>

#include "platform/Sqlite.h"
#include "platform/cRegistry.h"

namespace vorlan {

namespace {
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS entries(seq INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, "
    "type INTEGER NOT NULL);";
}

UrlCache::UrlCache(std::string path) : path_(std::move(path)) {}

std::string UrlCache::DefaultPath() {
    return UserDataPath("XDG_CACHE_HOME", ".cache", "urlcache.sqlite3");
}

void UrlCache::Record(const std::string& url, std::uint32_t entryType) {
    Record(std::vector<std::string>{url}, entryType);
}

void UrlCache::Record(const std::vector<std::string>& urls, std::uint32_t entryType) {
    sql::Db db(path_, kSchema);
    sql::Transaction tx(db);
    sql::Stmt add(db.get(), "INSERT OR IGNORE INTO entries(url, type) VALUES(?1, ?2)");
    for (const std::string& url : urls) {
        add.Bind(1, StripUserInfo(url)).Bind(2, std::int64_t{entryType});
        add.Run();
        add.Reset();
    }
    tx.Commit();
}

void UrlCache::Enumerate(const std::function<void(const CacheEntry&)>& visit) const {
    sql::Db db(path_, kSchema);
    sql::Transaction tx(db, sql::Transaction::kRead);
    sql::Stmt list(db.get(), "SELECT url, type FROM entries ORDER BY seq");
    while (list.Step()) visit(CacheEntry{list.Text(0), static_cast<std::uint32_t>(list.Int(1))});
}

}  // namespace vorlan
