// Any text typed into a search box: no fault, at most the cap of terms, and
// the index takes whatever expression it is turned into without a syntax
// error, so none of the user's text is read as the index's own syntax.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "siteindex/SearchQuery.h"

namespace {

sqlite3* Index() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK ||
            sqlite3_exec(d,
                         "CREATE VIRTUAL TABLE t USING fts5(body, content='');"
                         "INSERT INTO t(rowid, body) VALUES (1, 'harbour bridge old pier');",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        return d;
    }();
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (vorlan::ParseSearch(text).size() > vorlan::kMaxSearchTerms) std::abort();
    const std::string query = vorlan::FullTextQuery(text);
    if (query.empty()) return 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(Index(), "SELECT rowid FROM t WHERE t MATCH ?", -1, &st, nullptr) !=
        SQLITE_OK)
        std::abort();
    sqlite3_bind_text(st, 1, query.data(), static_cast<int>(query.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) std::abort();  // the expression was not the index's to read
    return 0;
}
