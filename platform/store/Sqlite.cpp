#include "platform/store/Sqlite.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vorlan::sql {

namespace {
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw Error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"),
                db ? sqlite3_errcode(db) & 0xFF : SQLITE_NOMEM);
}
}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view text) : db_(db) {
    if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &st_, nullptr) !=
        SQLITE_OK)
        Fail(db, "prepare");
}

Stmt::Stmt(Db& db, std::string_view text) : db_(db.get()) {
    auto it = db.cache_.find(text);
    if (it == db.cache_.end()) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()),
                               SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            Fail(db_, "prepare");
        it = db.cache_.emplace(std::string(text), Db::Cached{st, false}).first;
    }
    if (it->second.inUse) {  // the same statement twice at once: a copy of its own
        if (sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &st_, nullptr) !=
            SQLITE_OK)
            Fail(db_, "prepare");
        return;
    }
    st_ = it->second.st;
    borrowed_ = &it->second.inUse;
    *borrowed_ = true;
}

Stmt::~Stmt() {
    if (!borrowed_) {
        sqlite3_finalize(st_);
        return;
    }
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    *borrowed_ = false;
}

Stmt& Stmt::Bind(int i, std::int64_t v) {
    if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

Stmt& Stmt::Bind(int i, std::string_view v) {
    if (sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        Fail(db_, "bind");
    return *this;
}

Stmt& Stmt::BindBlob(int i, const void* data, std::size_t size) {
    if (sqlite3_bind_blob(st_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        Fail(db_, "bind");
    return *this;
}

bool Stmt::Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "step");
}

void Stmt::Run() {
    while (Step()) {
    }
}

std::int64_t Stmt::Int(int col) const {
    return sqlite3_column_int64(st_, col);
}

std::string Stmt::Text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col))) : "";
}

std::string Stmt::Blob(int col) const {
    auto p = static_cast<const char*>(sqlite3_column_blob(st_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col))) : "";
}

void Stmt::Reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

void MakeParentFolders(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) throw Error(parent.string() + ": " + ec.message());
}

Db::Db(const std::string& path, std::string_view schema, int busyWaitMs) {
    MakeParentFolders(path);
    int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(msg, rc & 0xFF);
    }
    ::chmod(path.c_str(), 0600);  // settings may name a proxy with its login
    sqlite3_busy_timeout(db_, busyWaitMs);
    try {
        // A write-ahead log needs no sync at each commit; a crash may lose
        // the last writes, never the store.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        bool fresh;
        {
            Stmt version(db_, "PRAGMA user_version");
            fresh = !version.Step() || version.Int(0) == 0;
        }
        if (fresh) {
            Exec(schema);
            Exec("PRAGMA user_version=1");
        }
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Db::~Db() {
    for (auto& [text, c] : cache_) sqlite3_finalize(c.st);
    sqlite3_close(db_);
}

void Db::Exec(std::string_view text) {
    std::string s(text);
    char* err = nullptr;
    if (const int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw Error(msg, rc & 0xFF);
    }
}

Transaction::Transaction(Db& db, Kind kind) : db_(db) {
    db_.Exec(kind == kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (!done_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    done_ = true;
}

KeptOpen::KeptOpen(std::string path, std::string_view schema, int busyWaitMs)
    : path_(std::move(path)), schema_(schema), busyWaitMs_(busyWaitMs) {}

Db& KeptOpen::Get() {
    struct stat now {};
    const bool present = ::stat(path_.c_str(), &now) == 0;
    if (!db_ || !present || now.st_ino != id_.first || now.st_dev != id_.second) {
        db_.reset();
        db_ = std::make_shared<Db>(path_, schema_, busyWaitMs_);
        if (::stat(path_.c_str(), &now) == 0) id_ = {now.st_ino, now.st_dev};
    }
    return *db_;
}

}  // namespace vorlan::sql
