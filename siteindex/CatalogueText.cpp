#include "siteindex/CatalogueText.h"

#include "platform/store/Sqlite.h"

namespace vorlan::catalogue_text {

namespace {

// Rows of the index are never numbered twice: an old row left in it must
// not come back as another page's.
constexpr const char* kSchema = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS pages_text_index USING fts5(title, body, content='',
  tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS pages_text_rows(
  row INTEGER PRIMARY KEY AUTOINCREMENT,
  page INTEGER NOT NULL UNIQUE);
)";

bool HasTable(sql::Db& db, const char* name) {
    sql::Stmt find(db.get(), "SELECT 1 FROM sqlite_master WHERE name=?1");
    find.Bind(1, name);
    return find.Step();
}

void AddOrphans(sql::Db& db, std::int64_t n) {
    sql::Stmt(db,
              "INSERT INTO meta(key, value) VALUES('orphans', ?1) ON CONFLICT(key) DO UPDATE "
              "SET value = CAST(value AS INTEGER) + ?1")
        .Bind(1, n)
        .Run();
}

void IndexRow(sql::Db& db, std::int64_t row, const std::string& title, const std::string& text) {
    sql::Stmt(db, "INSERT INTO pages_text_index(rowid, title, body) VALUES(?1, ?2, ?3)")
        .Bind(1, row)
        .Bind(2, title)
        .Bind(3, text)
        .Run();
}

}  // namespace

int Form(sql::Db& db) {
    sql::Stmt version(db.get(), "PRAGMA user_version");
    return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

bool Prepare(sql::Db& db) {
    if (Form(db) == kVersion) return false;
    if (Form(db) != 1) throw sql::Error("a catalogue of another schema");
    sql::Transaction tx(db);
    // another process may have done it meanwhile
    const int version = Form(db);
    if (version == kVersion) return false;
    if (version != 1) throw sql::Error("a catalogue of another schema");
    const bool older = HasTable(db, "pages_text");
    db.Exec(kSchema);
    if (older) {
        db.Exec(
            "INSERT INTO pages_text_rows(row, page) SELECT rowid, rowid FROM pages_text "
            "WHERE rowid IN (SELECT id FROM pages)");
        db.Exec(
            "INSERT INTO pages_text_index(rowid, title, body) SELECT rowid, title, body "
            "FROM pages_text WHERE rowid IN (SELECT id FROM pages)");
        db.Exec("DROP TABLE pages_text");
    }
    db.Exec("PRAGMA user_version=" + std::to_string(kVersion));
    tx.Commit();
    return older;
}

void Compact(sql::Db& db) {
    try {
        db.Exec("VACUUM");
    } catch (const sql::Error&) {
        // held by another connection: the room stays free inside the file
    }
}

void Put(sql::Db& db, std::int64_t page, const std::string& title, const std::string& text) {
    Forget(db, page);
    sql::Stmt(db, "INSERT INTO pages_text_rows(page) VALUES(?1)").Bind(1, page).Run();
    IndexRow(db, sqlite3_last_insert_rowid(db.get()), title, text);
}

void Forget(sql::Db& db, std::int64_t page) {
    sql::Stmt(db, "DELETE FROM pages_text_rows WHERE page=?1").Bind(1, page).Run();
    if (const int n = sqlite3_changes(db.get()); n > 0) AddOrphans(db, n);
}

std::int64_t Stage(sql::Db& db, const std::string& title, const std::string& text) {
    // a page number no page has, and no other staged row: rows only grow
    sql::Stmt(db,
              "INSERT INTO pages_text_rows(page) SELECT -1 - ifnull(max(row), 0) FROM "
              "pages_text_rows")
        .Run();
    const std::int64_t row = sqlite3_last_insert_rowid(db.get());
    IndexRow(db, row, title, text);
    AddOrphans(db, 1);
    return row;
}

bool Claim(sql::Db& db, std::int64_t row, std::int64_t page) {
    Forget(db, page);
    sql::Stmt(db, "UPDATE pages_text_rows SET page=?2 WHERE row=?1 AND page < 0")
        .Bind(1, row)
        .Bind(2, page)
        .Run();
    if (sqlite3_changes(db.get()) == 0) return false;
    AddOrphans(db, -1);
    return true;
}

void Unstage(sql::Db& db, std::int64_t row, const std::string& title, const std::string& text) {
    sql::Stmt(db, "DELETE FROM pages_text_rows WHERE row=?1 AND page < 0").Bind(1, row).Run();
    if (sqlite3_changes(db.get()) == 0) return;
    // a row's words go only with the text they came from
    sql::Stmt(db,
              "INSERT INTO pages_text_index(pages_text_index, rowid, title, body) "
              "VALUES('delete', ?1, ?2, ?3)")
        .Bind(1, row)
        .Bind(2, title)
        .Bind(3, text)
        .Run();
    AddOrphans(db, -1);
}

std::int64_t Orphans(sql::Db& db) {
    sql::Stmt find(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE key='orphans'");
    return find.Step() ? find.Int(0) : 0;
}

void Clear(sql::Db& db) {
    db.Exec("INSERT INTO pages_text_index(pages_text_index) VALUES('delete-all')");
    db.Exec("DELETE FROM pages_text_rows");
    db.Exec("DELETE FROM meta WHERE key='orphans'");
}

std::string RankedSearch(const std::string& columns, int form) {
    // the earlier form kept a row of the index per page, numbered as the page
    if (form == 1)
        return "SELECT " + columns +
               " FROM pages_text JOIN pages p ON p.id = pages_text.rowid "
               "WHERE pages_text MATCH ?1 AND rank MATCH 'bm25(4.0, 1.0)' "
               "ORDER BY rank LIMIT ?2";
    return "SELECT " + columns +
           " FROM pages_text_index JOIN pages_text_rows r ON r.row = pages_text_index.rowid "
           "JOIN pages p ON p.id = r.page "
           "WHERE pages_text_index MATCH ?1 AND rank MATCH 'bm25(4.0, 1.0)' "
           "ORDER BY rank LIMIT ?2";
}

std::int64_t CountMatches(sql::Db& db, const std::string& match, int form) {
    if (form == 1) {
        // its rows of pages no longer listed were never taken out
        sql::Stmt count(db,
                        "SELECT count(*) FROM pages_text JOIN pages p ON p.id = pages_text.rowid "
                        "WHERE pages_text MATCH ?1");
        count.Bind(1, match);
        return count.Step() ? count.Int(0) : 0;
    }
    // with no row left of a page recorded again, the index alone knows
    sql::Stmt count(db,
                    Orphans(db) == 0
                        ? "SELECT count(*) FROM pages_text_index WHERE pages_text_index MATCH ?1"
                        : "SELECT count(*) FROM pages_text_index JOIN pages_text_rows r "
                          "ON r.row = pages_text_index.rowid WHERE pages_text_index MATCH ?1");
    count.Bind(1, match);
    return count.Step() ? count.Int(0) : 0;
}

}  // namespace vorlan::catalogue_text
