// A thin RAII layer over SQLite for the settings store and the URL cache.
// Statements take their values through bound parameters only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files/Waits.h"

namespace vorlan::sql {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& what, int code = SQLITE_ERROR)
        : std::runtime_error(what), code_(code) {}
    // SQLite's primary result code: SQLITE_BUSY for a store another process
    // holds, SQLITE_READONLY, SQLITE_CANTOPEN...
    int code() const { return code_; }

  private:
    int code_;
};

class Db;

class Stmt {
  public:
    Stmt(sqlite3* db, std::string_view text);
    // Borrows the connection's own prepared copy of the statement, made
    // once: preparing costs more than running the small statements of a
    // store kept open.
    Stmt(Db& db, std::string_view text);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int i, std::int64_t v);
    Stmt& Bind(int i, std::string_view v);
    Stmt& BindBlob(int i, const void* data, std::size_t size);
    bool Step();  // true while a row is ready
    void Run();   // steps to the end
    std::int64_t Int(int col) const;
    std::string Text(int col) const;
    std::string Blob(int col) const;
    void Reset();

  private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
    bool* borrowed_ = nullptr;  // the cached copy's in-use mark
};

// One connection; the settings store keeps its own open between operations.
class Db {
  public:
    // Creates the file (and its folder) when missing; schema runs each time.
    // busyWaitMs: how long a statement waits for another connection's lock.
    Db(const std::string& path, std::string_view schema, int busyWaitMs = Waits{}.storeMs);
    // Takes over a connection opened otherwise (only to read, say), closing
    // it in the end; no schema runs.
    explicit Db(sqlite3* opened) : db_(opened) {}
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* get() const { return db_; }
    void Exec(std::string_view text);

  private:
    friend class Stmt;
    struct Cached {
        sqlite3_stmt* st = nullptr;
        bool inUse = false;
    };
    sqlite3* db_ = nullptr;
    std::map<std::string, Cached, std::less<>> cache_;
};

// BEGIN ... COMMIT; rolled back when left by an exception. A read takes its
// lock once for all its statements instead of once per statement.
class Transaction {
  public:
    enum Kind { kWrite, kRead };
    explicit Transaction(Db& db, Kind kind = kWrite);
    ~Transaction();
    void Commit();

  private:
    Db& db_;
    bool done_ = false;
};

// Creates the folders of a file path, private to the user.
void MakeParentFolders(const std::string& path);

// A store's connection kept open for its owner's life: opening costs more
// than a write, and closing the last connection syncs the log. A file
// removed or replaced on disk is opened again. Copies share the connection.
class KeptOpen {
  public:
    KeptOpen(std::string path, std::string_view schema, int busyWaitMs = Waits{}.storeMs);
    Db& Get();
    void Close() { db_.reset(); }

  private:
    std::string path_;
    std::string schema_;
    int busyWaitMs_;
    std::shared_ptr<Db> db_;
    std::pair<std::uint64_t, std::uint64_t> id_{0, 0};  // inode, device
};

}  // namespace vorlan::sql
