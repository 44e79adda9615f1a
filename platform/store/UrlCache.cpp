#include "platform/store/UrlCache.h"

#include <cstdlib>

#include "platform/store/Sqlite.h"
#include "platform/store/cRegistry.h"

namespace vorlan {

namespace {
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS entries(seq INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, "
    "type INTEGER NOT NULL);";
}

UrlCache::UrlCache(std::string path) : path_(std::move(path)), db_(path_, kSchema) {}

std::string UrlCache::DefaultPath() {
    return UserDataPath("XDG_CACHE_HOME", ".cache", "urlcache.sqlite3");
}

void UrlCache::Record(const std::string& url, std::uint32_t entryType) {
    Record(std::vector<std::string>{url}, entryType);
}

UrlCache::~UrlCache() = default;

sql::Db& UrlCache::Store() const {
    return db_.Get();
}

void UrlCache::Record(const std::vector<std::string>& urls, std::uint32_t entryType) {
    std::lock_guard<std::mutex> lock(mutex_);
    sql::Db& db = Store();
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
    std::lock_guard<std::mutex> lock(mutex_);
    sql::Db& db = Store();
    sql::Transaction tx(db, sql::Transaction::kRead);
    sql::Stmt list(db.get(), "SELECT url, type FROM entries ORDER BY seq");
    while (list.Step()) visit(CacheEntry{list.Text(0), static_cast<std::uint32_t>(list.Int(1))});
}

}  // namespace vorlan
