/*
 * Keeps an SQLite record of where an archive's pages and shared files came from. The constructor
 * settles the root, refuses a record that lies outside it and checks both tables before they are
 * used; OpenExisting goes through it too, but turns a failure into null and a reason. Record
 * writes a page with its resources in one transaction, and Pages and Resources read the tables
 * back as maps keyed by path.
 */
#include "siteindex/Provenance.h"

#include <filesystem>
#include <stdexcept>

#include "platform/files/Module1.h"
#include "platform/store/Sqlite.h"
#include "siteindex/ArchiveTree.h"

namespace vorlan {

namespace {

// A page has one row for its path, while a resource has one for each pair of path and address, so
// a file fetched from two addresses keeps both.
constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS page_origins(
  path TEXT PRIMARY KEY,
  address TEXT NOT NULL,
  archived INTEGER NOT NULL,
  content_type TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS resource_origins(
  path TEXT NOT NULL,
  address TEXT NOT NULL,
  fetched INTEGER NOT NULL,
  content_type TEXT NOT NULL,
  response_head TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(path, address));
)";

}  // namespace

Provenance::Provenance(std::string root, int busyWaitMs) : root_(std::move(root)) {
    // "/arc" becomes "/arc/", since the file name is appended without a separator.
    if (!root_.empty() && root_.back() != '/') root_ += '/';
    if (!IsFolder(root_)) throw std::runtime_error("There is no archive at " + root_);
    const std::string path = root_ + kFileName;
    // never written or read through a link that leads out of the archive
    if (!LiesIn(path, root_))
        throw std::runtime_error("The record of where the archive's files came from, " + path +
                                 ", is a link that leads outside the archive (to " +
                                 RealLocation(path) + "): not used");
    try {
        db_ = std::make_unique<sql::KeptOpen>(path, kSchema, busyWaitMs);
        // a file of an older or other making: its tables must be these
        db_->Get().Exec(kSchema);
        // CREATE TABLE IF NOT EXISTS leaves a table with other columns as it is. Naming the
        // columns makes SQLite refuse such a table here, and LIMIT 0 keeps rows from being read.
        sql::Stmt(db_->Get(),
                  "SELECT path, address, archived, content_type FROM page_origins LIMIT 0")
            .Run();
        sql::Stmt(
            db_->Get(),
            "SELECT path, address, fetched, content_type, response_head FROM resource_origins "
            "LIMIT 0")
            .Run();
    } catch (const sql::Error& e) {
        throw std::runtime_error("The record of where the archive's files came from, " + path +
                                 ", cannot be opened: " + e.what());
    }
}

// Defined here because the header only declares KeptOpen, and unique_ptr needs the whole type to
// delete it.
Provenance::~Provenance() = default;

std::unique_ptr<Provenance> Provenance::OpenExisting(const std::string& root, std::string* why) {
    const std::string r = root.empty() || root.back() == '/' ? root : root + "/";
    // A link counts as present even when its target is gone, so that the constructor gets to judge
    // it. With neither file nor link the result is null and why stays untouched.
    if (!FileExists(r + kFileName) && !std::filesystem::is_symlink(r + kFileName)) return nullptr;
    try {
        return std::make_unique<Provenance>(r);
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return nullptr;
    }
}

void Provenance::Record(const FileOrigin& page, const std::vector<FileOrigin>& resources) {
    try {
        sql::Db& db = db_->Get();
        db.Exec(kSchema);  // a file made anew meanwhile
        sql::Transaction tx(db);
        sql::Stmt(db,
                  "INSERT OR REPLACE INTO page_origins(path, address, archived, content_type) "
                  "VALUES(?1, ?2, ?3, ?4)")
            .Bind(1, page.path)
            .Bind(2, page.address)
            .Bind(3, page.when)
            .Bind(4, page.contentType)
            .Run();
        // For a known path and address a new content type wins unless it is empty, while a
        // response head already stored stays. A row holding "text/css" and no head, given no type
        // and the head "HTTP/1.1 200 OK", ends with "text/css" and that head.
        for (const FileOrigin& r : resources) {
            // the time a file was first fetched from an address stays
            sql::Stmt(db,
                      "INSERT INTO resource_origins(path, address, fetched, content_type, "
                      "response_head) VALUES(?1, ?2, ?3, ?4, ?5) "
                      "ON CONFLICT(path, address) DO UPDATE SET content_type = CASE WHEN "
                      "excluded.content_type <> '' THEN excluded.content_type ELSE content_type "
                      "END, response_head = CASE WHEN response_head = '' THEN "
                      "excluded.response_head ELSE response_head END")
                .Bind(1, r.path)
                .Bind(2, r.address)
                .Bind(3, r.when)
                .Bind(4, r.contentType)
                .Bind(5, r.responseHead)
                .Run();
        }
        tx.Commit();
    } catch (const sql::Error& e) {
        throw std::runtime_error("Where the files of " + page.path +
                                 " came from could not be recorded in " + root_ + kFileName + ": " +
                                 e.what());
    }
}

std::map<std::string, FileOrigin> Provenance::Pages() const {
    std::map<std::string, FileOrigin> out;
    sql::Stmt s(db_->Get(), "SELECT path, address, archived, content_type FROM page_origins");
    while (s.Step()) out[s.Text(0)] = {s.Text(0), s.Text(1), s.Int(2), s.Text(3), ""};
    return out;
}

std::map<std::string, std::vector<FileOrigin>> Provenance::Resources() const {
    std::map<std::string, std::vector<FileOrigin>> out;
    // The order carries into each vector: addresses fetched at 50 and 100 stand so, and equal
    // times fall back to the address.
    sql::Stmt s(db_->Get(),
                "SELECT path, address, fetched, content_type, response_head FROM "
                "resource_origins ORDER BY path, fetched, address");
    while (s.Step())
        out[s.Text(0)].push_back({s.Text(0), s.Text(1), s.Int(2), s.Text(3), s.Text(4)});
    return out;
}

}  // namespace vorlan
