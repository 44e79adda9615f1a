#include "siteindex/ArchiveCatalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/files/Module1.h"
#include "platform/files/Utf8.h"
#include "platform/html/HtmlTags.h"
#include "platform/store/Sqlite.h"
#include "siteindex/ArchiveTree.h"
#include "siteindex/CatalogueText.h"
#include "siteindex/SearchSnippets.h"

namespace vorlan {

namespace {

constexpr std::string_view kSchema = R"(
CREATE TABLE pages(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  address TEXT NOT NULL,
  title TEXT NOT NULL,
  site TEXT NOT NULL,
  archived INTEGER NOT NULL,
  size INTEGER NOT NULL);
CREATE INDEX pages_by_site ON pages(site, archived);
CREATE INDEX pages_by_address ON pages(address, archived);
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

constexpr const char* kColumns = "path, address, title, site, archived, size";

CatalogueEntry EntryOf(const sql::Stmt& s) {
    return {s.Text(1), s.Text(2), s.Text(3), s.Text(0), s.Int(4), s.Int(5)};
}

// The code point at s[i] and its length; a stray byte stands for itself.
std::uint32_t CodePoint(const std::string& s, std::size_t i, std::size_t& length) {
    const Utf8Char u = DecodeUtf8(s, i);
    length = u.length;
    return u.valid ? u.cp : static_cast<unsigned char>(s[i]);
}

// Scripts written without blanks between words.
bool IsCjk(std::uint32_t cp) {
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

std::string TitleOf(const HtmlTags& tags) {
    for (const HtmlTag& t : tags.tags())
        if (!t.foreign && t.name == "title") return CollapseWhitespace(tags.Text(t));
    return {};
}

// Whether the tree below root holds an offline copy: the walk stops at the
// first. A tree that cannot be read holds one, as far as anyone can tell.
bool HoldsOfflineCopy(const std::string& root) {
    struct Found {};
    try {
        WalkArchive(root, [](const ArchiveFile& f) {
            if (f.page) throw Found{};
        });
    } catch (const Found&) {
        return true;
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

// An address for a copy whose saved copy does not name it: the site and
// folders in lower case, as the locator made them from it.
std::string AddressFromPath(const std::string& path) {
    std::string lower = ToLowerAscii(path);
    const std::size_t dot = lower.rfind(".html");
    if (dot != std::string::npos) lower.erase(dot);
    if (EndsWith(lower, "/index")) lower.erase(lower.size() - 5);
    return "http://" + lower;
}

// The entry of path and its text, if any.
void Drop(sql::Db& db, const std::string& path) {
    sql::Stmt find(db, "SELECT id FROM pages WHERE path=?1");
    find.Bind(1, path);
    if (!find.Step()) return;
    const std::int64_t id = find.Int(0);
    catalogue_text::Forget(db, id);
    sql::Stmt(db, "DELETE FROM pages WHERE id=?1").Bind(1, id).Run();
}

// The page's row, made or brought up to date; returns its id.
std::int64_t PutEntry(sql::Db& db, const CatalogueEntry& e, const std::string& title) {
    std::int64_t id = -1;
    {
        sql::Stmt find(db, "SELECT id FROM pages WHERE path=?1");
        find.Bind(1, e.path);
        if (find.Step()) id = find.Int(0);
    }
    if (id >= 0) {
        sql::Stmt update(db,
                         "UPDATE pages SET address=?2, title=?3, site=?4, archived=?5, size=?6 "
                         "WHERE id=?1");
        update.Bind(1, id).Bind(2, e.address).Bind(3, title).Bind(4, e.site);
        update.Bind(5, e.archived).Bind(6, e.size).Run();
    } else {
        sql::Stmt add(db,
                      "INSERT INTO pages(path, address, title, site, archived, size) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        add.Bind(1, e.path).Bind(2, e.address).Bind(3, title).Bind(4, e.site);
        add.Bind(5, e.archived).Bind(6, e.size).Run();
        id = sqlite3_last_insert_rowid(db.get());
    }
    return id;
}

// body: the page's text as the index takes it (IndexedText)
void Replace(sql::Db& db, const CatalogueEntry& e, const std::string& title,
             const std::string& body) {
    catalogue_text::Put(db, PutEntry(db, e, title), IndexedText(title), body);
}

// Errors that say the file cannot be read or written now, not that it is
// no catalogue.
bool Unwritable(int code) {
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY ||
           code == SQLITE_CANTOPEN || code == SQLITE_IOERR || code == SQLITE_PERM ||
           code == SQLITE_FULL || code == SQLITE_AUTH || code == SQLITE_NOMEM;
}

// Opens path only to read it. Where no -shm file can be made beside it
// (media that cannot be written), SQLite reads it only as a file that
// nobody changes. *db is the caller's to close, also on failure.
int OpenToRead(const std::string& path, int busyWaitMs, sqlite3** db) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    int rc = SQLITE_CANTOPEN;
    for (const char* how : {"?mode=ro", "?mode=ro&immutable=1"}) {
        sqlite3_close(*db);
        *db = nullptr;
        rc = sqlite3_open_v2((uri + how).c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                             nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(*db, busyWaitMs);
            rc = sqlite3_exec(*db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
        if ((rc & 0xFF) != SQLITE_CANTOPEN) break;
    }
    return rc;
}

}  // namespace

ArchiveCatalogue::FileKind ArchiveCatalogue::Inspect(const std::string& path, int busyWaitMs,
                                                     std::string* why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return FileKind::kNone;
    if (!S_ISREG(st.st_mode)) return FileKind::kOurs;  // no file: opening it says why
    char head[16] = {};
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        const std::size_t n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        if (n != sizeof head || std::memcmp(head, "SQLite format 3", 16) != 0) {
            *why = "not an SQLite database";
            return FileKind::kForeign;
        }
    } else {
        throw std::runtime_error("The catalogue " + path + " cannot be read: " + ErrorText(errno));
    }
    sqlite3* db = nullptr;
    int rc = OpenToRead(path, busyWaitMs, &db);
    std::vector<std::string> others;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        rc =
            sqlite3_prepare_v2(db, "SELECT DISTINCT tbl_name FROM sqlite_master", -1, &st, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            rc = SQLITE_OK;
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const std::string table = t ? t : "";
            // the catalogue's own tables, those of its full-text index and SQLite's
            if (table != "pages" && table != "meta" && table.rfind("pages_text", 0) != 0 &&
                table.rfind("sqlite_", 0) != 0)
                others.push_back(table);
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_finalize(st);
    }
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    if (rc != SQLITE_OK && Unwritable(rc & 0xFF))
        throw std::runtime_error("The catalogue " + path + " cannot be read: " + message);
    if (rc != SQLITE_OK) {
        *why = "damaged: " + message;
        return FileKind::kForeign;
    }
    if (others.empty()) return FileKind::kOurs;
    *why = "it holds the tables of another program:";
    for (std::size_t k = 0; k < others.size() && k < 5; ++k) *why += " " + others[k];
    if (others.size() > 5) *why += " ...";
    return FileKind::kForeign;
}

std::string ArchiveCatalogue::SetAside(const std::string& path, const std::string& why) {
    // an earlier file set aside is never overwritten
    std::string aside = path + ".foreign";
    for (int k = 2; PathExists(aside) || PathExists(aside + "-wal"); ++k)
        aside = path + ".foreign." + std::to_string(k);
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        throw std::runtime_error("The file " + path + " is no catalogue of Web Vorlan's (" + why +
                                 ") and cannot be set aside: " + ErrorText(errno));
    // its logs hold part of its content
    for (const char* log : {"-wal", "-journal"})
        if (PathExists(path + log)) std::rename((path + log).c_str(), (aside + log).c_str());
    std::remove((path + "-shm").c_str());
    return aside;
}

ArchiveCatalogue::ArchiveCatalogue(std::string root, int busyWaitMs)
    : root_(std::move(root)), busyWaitMs_(busyWaitMs) {
    if (!root_.empty() && root_.back() != '/') root_ += '/';
    if (!IsFolder(root_)) throw std::runtime_error("There is no archive at " + root_);
    Open(false);
}

ArchiveCatalogue::~ArchiveCatalogue() {
    if (!staged_ || !db_) return;
    try {
        sql::Transaction tx(*db_);
        catalogue_text::Unstage(*db_, staged_->row, staged_->title, staged_->text);
        tx.Commit();
    } catch (const sql::Error&) {
        // left an orphan, as a page recorded again leaves its old row
    }
}

std::string ArchiveCatalogue::TakeNote() {
    return std::exchange(note_, std::string());
}

void ArchiveCatalogue::Open(bool fresh) {
    const std::string path = root_ + kFileName;
    std::string why;
    if (fresh) {
        for (const char* file : {"", "-wal", "-shm"}) std::remove((path + file).c_str());
    } else if (Inspect(path, busyWaitMs_, &why) == FileKind::kForeign) {
        const std::string aside = SetAside(path, why);
        needsRebuild_ = true;
        note_ = "The file " + path + " is no catalogue of Web Vorlan's (" + why +
                "). It was set aside as " + aside + ", and a new catalogue started.";
    }
    const bool existed = PathExists(path);
    // not ours to write: read as it is, its mode left as it was
    if (!fresh && existed && ::access(path.c_str(), W_OK) != 0 &&
        OpenAsItIs(path, sqlite3_errstr(SQLITE_READONLY)))
        return;
    try {
        db_ = std::make_unique<sql::Db>(path, kSchema);
        sqlite3_busy_timeout(db_->get(), busyWaitMs_);
        const bool carried = catalogue_text::Prepare(*db_);
        // the tables as this program reads them: a damaged or odd file
        // fails here, not at the first search
        sql::Stmt(*db_, std::string("SELECT ") + kColumns + " FROM pages LIMIT 0").Run();
        sql::Stmt(*db_, "SELECT key, value FROM meta LIMIT 0").Run();
        sql::Stmt(*db_, "SELECT rowid FROM pages_text_index LIMIT 1").Run();
        if (carried) catalogue_text::Compact(*db_);
        // too many rows of pages recorded again: the rebuild drops them
        const std::int64_t orphans = catalogue_text::Orphans(*db_);
        needsRebuild_ =
            needsRebuild_ || (orphans > 1000 && orphans > static_cast<std::int64_t>(Count()));
        // Rebuilt from the tree at least once: else pages archived before
        // it existed (or while it could not be written) are missing. One
        // made with the archive's first page misses none, and the first
        // search after a crawl of many pages need not read them all again.
        bool complete = existed;
        if (!existed && !fresh && !HoldsOfflineCopy(root_)) {
            sql::Stmt(*db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('rebuilt', ?1)")
                .Bind(1, std::to_string(std::time(nullptr)))
                .Run();
            complete = true;
        }
        sql::Stmt rebuilt(db_->get(), "SELECT 1 FROM meta WHERE key='rebuilt'");
        needsRebuild_ = needsRebuild_ || !complete || !rebuilt.Step();
    } catch (const sql::Error& e) {
        db_.reset();
        // what it holds, or an earlier form's carrying over, cannot be
        // written now: read as it is until it can
        const int code = e.code();
        if (!fresh && existed &&
            (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM ||
             code == SQLITE_FULL) &&
            OpenAsItIs(path, e.what()))
            return;
        // held by another process, or not ours to write: nothing is replaced
        if (fresh || Unwritable(e.code()))
            throw std::runtime_error("The catalogue " + path + " cannot be " +
                                     (fresh || !existed ? "made: " : "opened: ") + e.what());
        // a catalogue of ours, damaged or older: the tree rebuilds it
        needsRebuild_ = true;
        Open(true);
    }
}

bool ArchiveCatalogue::OpenAsItIs(const std::string& path, const std::string& why) {
    sqlite3* raw = nullptr;
    const int rc = OpenToRead(path, busyWaitMs_, &raw);
    auto db = std::make_unique<sql::Db>(raw);
    if (rc != SQLITE_OK) return false;
    try {
        const int form = catalogue_text::Form(*db);
        if (form != 1 && form != kSchemaVersion) return false;
        sql::Stmt(*db, std::string("SELECT ") + kColumns + " FROM pages LIMIT 0").Run();
        sql::Stmt(*db, "SELECT key, value FROM meta LIMIT 0").Run();
        sql::Stmt(*db, form == 1 ? "SELECT rowid FROM pages_text LIMIT 1"
                                 : "SELECT rowid FROM pages_text_index LIMIT 1")
            .Run();
        sql::Stmt rebuilt(db->get(), "SELECT 1 FROM meta WHERE key='rebuilt'");
        needsRebuild_ = needsRebuild_ || !rebuilt.Step();
        form_ = form;
    } catch (const sql::Error&) {
        return false;
    }
    db_ = std::move(db);
    unwritable_ = why;
    return true;
}

void ArchiveCatalogue::Writable() const {
    if (!unwritable_.empty()) throw sql::Error(unwritable_, SQLITE_READONLY);
}

void ArchiveCatalogue::Record(const CatalogueEntry& entry) {
    std::string html;
    try {
        ReadTextFile(root_ + entry.path, html);
    } catch (const FileError& e) {
        throw std::runtime_error(std::string("The catalogue cannot read ") + e.what());
    }
    Record(entry, std::move(html));
}

void ArchiveCatalogue::Record(const CatalogueEntry& entry, std::string html) {
    const HtmlTags tags(std::move(html), HtmlTags::Reading::kText);
    const std::string title = entry.title.empty() ? TitleOf(tags) : entry.title;
    const std::string indexedTitle = IndexedText(title), body = IndexedText(tags.VisibleText());
    std::optional<Staged> staged = std::exchange(staged_, std::nullopt);
    const bool same = staged && staged->title == indexedTitle && staged->text == body;
    try {
        Writable();
        sql::Transaction tx(*db_);
        if (staged && !same)
            catalogue_text::Unstage(*db_, staged->row, staged->title, staged->text);
        const std::int64_t id = PutEntry(*db_, entry, title);
        if (!same || !catalogue_text::Claim(*db_, staged->row, id))
            catalogue_text::Put(*db_, id, indexedTitle, body);
        tx.Commit();
    } catch (const sql::Error& e) {
        staged_ = std::move(staged);  // still staged: taken out with the next entry
        throw std::runtime_error("The catalogue " + root_ + kFileName + " could not record " +
                                 entry.path + ": " + e.what());
    }
}

bool ArchiveCatalogue::Stage(const std::string& title, const HtmlTags& tags) {
    if (!db_ || !unwritable_.empty() || form_ != catalogue_text::kVersion) return false;
    Staged next{0, IndexedText(title.empty() ? TitleOf(tags) : title),
                IndexedText(tags.VisibleText())};
    try {
        sql::Transaction tx(*db_);
        if (staged_) catalogue_text::Unstage(*db_, staged_->row, staged_->title, staged_->text);
        next.row = catalogue_text::Stage(*db_, next.title, next.text);
        tx.Commit();
    } catch (const sql::Error&) {
        return false;  // the entry's own text is indexed with it
    }
    staged_ = std::move(next);
    return true;
}

void ArchiveCatalogue::Remove(const std::string& path) {
    try {
        Writable();
        sql::Transaction tx(*db_);
        Drop(*db_, path);
        tx.Commit();
    } catch (const sql::Error& e) {
        throw std::runtime_error("The catalogue could not drop " + path + ": " + e.what());
    }
}

std::vector<CatalogueEntry> ArchiveCatalogue::List(const std::string& filter) const {
    std::vector<CatalogueEntry> out;
    const std::string sql =
        std::string("SELECT ") + kColumns +
        " FROM pages WHERE ?1 = '' OR instr(lower(title), ?1) OR instr(lower(address), ?1) OR "
        "instr(lower(site), ?1) ORDER BY site, archived DESC, path";
    sql::Stmt list(*db_, sql);
    list.Bind(1, ToLowerAscii(filter));
    while (list.Step()) out.push_back(EntryOf(list));
    return out;
}

std::vector<SearchHit> ArchiveCatalogue::Search(const std::string& query, int limit) const {
    return SearchCounted(query, limit).hits;
}

SearchResults ArchiveCatalogue::SearchCounted(const std::string& query, int limit) const {
    SearchResults out;
    const std::string match = FullTextQuery(query);
    if (match.empty() || limit <= 0) return out;
    std::vector<std::string> paths, titles;
    {
        // one snapshot for the hits and their count
        sql::Transaction read(*db_, sql::Transaction::kRead);
        // ranked inside the index, so that only the rows kept are read
        sql::Stmt search(*db_,
                         catalogue_text::RankedSearch(
                             "p.path, p.address, p.title, p.site, p.archived, p.size", form_));
        search.Bind(1, match).Bind(2, std::int64_t{limit});
        while (search.Step()) {
            out.hits.push_back({EntryOf(search), {}});
            paths.push_back(out.hits.back().entry.path);
            titles.push_back(out.hits.back().entry.title);
        }
        out.total =
            out.hits.size() < static_cast<std::size_t>(limit)
                ? out.hits.size()
                : static_cast<std::size_t>(catalogue_text::CountMatches(*db_, match, form_));
        read.Commit();
    }
    // a batch of copies at a time: a long list holds no more of their text at once
    constexpr std::size_t kBatch = 64;
    for (std::size_t from = 0; from < paths.size(); from += kBatch) {
        const std::size_t to = std::min(paths.size(), from + kBatch);
        const std::vector<std::string> snippets =
            SnippetsFromCopies(root_,
                               {paths.begin() + static_cast<std::ptrdiff_t>(from),
                                paths.begin() + static_cast<std::ptrdiff_t>(to)},
                               {titles.begin() + static_cast<std::ptrdiff_t>(from),
                                titles.begin() + static_cast<std::ptrdiff_t>(to)},
                               match);
        for (std::size_t k = from; k < to; ++k) out.hits[k].snippet = snippets[k - from];
    }
    return out;
}

std::size_t ArchiveCatalogue::CountHits(const std::string& query) const {
    const std::string match = FullTextQuery(query);
    return match.empty()
               ? 0
               : static_cast<std::size_t>(catalogue_text::CountMatches(*db_, match, form_));
}

std::optional<CatalogueEntry> ArchiveCatalogue::Find(const std::string& address) const {
    sql::Stmt find(*db_, std::string("SELECT ") + kColumns +
                             " FROM pages WHERE address=?1 ORDER BY archived DESC LIMIT 1");
    find.Bind(1, address);
    if (!find.Step()) return std::nullopt;
    return EntryOf(find);
}

std::string ArchiveCatalogue::AddressOf(const std::string& path) const {
    // exactly as written first, which the unique index answers at once
    for (const char* where : {"path=?1", "path=?1 COLLATE NOCASE"}) {
        sql::Stmt find(*db_, std::string("SELECT path, address FROM pages WHERE ") + where +
                                 " ORDER BY path LIMIT 1");
        find.Bind(1, path);
        if (!find.Step()) continue;
        const std::string address = find.Text(1);
        return address == AddressFromPath(find.Text(0)) ? std::string() : address;
    }
    return {};
}

std::size_t ArchiveCatalogue::Count() const {
    sql::Stmt count(*db_, "SELECT count(*) FROM pages");
    return count.Step() ? static_cast<std::size_t>(count.Int(0)) : 0;
}

std::size_t ArchiveCatalogue::Reindex(const std::function<void(std::size_t, std::size_t)>& progress,
                                      const SkipNotice& skipped) {
    try {
        Writable();  // before the whole tree is read for nothing
    } catch (const sql::Error& e) {
        throw std::runtime_error("The catalogue could not be rebuilt: " + std::string(e.what()));
    }
    std::vector<ArchiveFile> found;
    WalkArchive(
        root_,
        [&](const ArchiveFile& f) {
            if (f.page) found.push_back(f);
        },
        skipped);
    std::map<std::string, std::string> known;  // path -> address
    for (const CatalogueEntry& e : List()) known[e.path] = e.address;

    // The pages are read and their text taken out on several threads, a
    // run of pages at a time and a window ahead of the one writer, which
    // records them in their order.
    struct Read {
        bool ok = false;
        CatalogueEntry entry;
        std::string title, text;
    };
    constexpr std::size_t kRun = 32, kWindow = 32;  // pages, runs
    const std::size_t runs = (found.size() + kRun - 1) / kRun;
    std::vector<Read> read(found.size());
    std::vector<char> runDone(runs, 0);
    std::mutex mutex;
    std::condition_variable ready, room;
    std::size_t nextRun = 0, writtenRuns = 0;
    bool stop = false;
    auto readPage = [&](const ArchiveFile& f, Read& r) {
        try {
            struct stat st;
            std::string html;
            ReadTextFile(f.read, html);
            if (::stat(f.read.c_str(), &st) != 0) return;
            r.entry.path = f.path;
            r.entry.site = f.site;
            r.entry.archived = static_cast<std::int64_t>(st.st_mtime);
            r.entry.size = static_cast<std::int64_t>(st.st_size);
            if (auto it = known.find(f.path); it != known.end()) r.entry.address = it->second;
            if (r.entry.address.empty()) {
                const std::string file = root_ + f.path;
                r.entry.address = SavedFromAddress(root_, file.substr(0, file.size() - 1));
            }
            if (r.entry.address.empty()) r.entry.address = AddressFromPath(f.path);
            const HtmlTags tags(std::move(html), HtmlTags::Reading::kText);
            r.title = TitleOf(tags);
            r.text = IndexedText(tags.VisibleText());
            r.ok = true;
        } catch (const std::exception&) {
            r.ok = false;  // gone meanwhile, or no room for its text: left out
        }
    };
    auto work = [&] {
        for (;;) {
            std::size_t run;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || nextRun < writtenRuns + kWindow; });
                if (stop || nextRun >= runs) return;
                run = nextRun++;
            }
            for (std::size_t k = run * kRun; k < std::min(found.size(), (run + 1) * kRun); ++k)
                readPage(found[k], read[k]);
            std::lock_guard lock(mutex);
            runDone[run] = 1;
            if (run == writtenRuns) ready.notify_one();  // the one the writer waits for
        }
    };
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads && t < runs; ++t) pool.emplace_back(work);
    auto join = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        for (std::thread& t : pool) t.join();
        pool.clear();
    };
    try {
        sql::Transaction tx(*db_);
        // every page's words anew: the rows of pages recorded again go
        catalogue_text::Clear(*db_);
        std::set<std::string> present;
        for (std::size_t run = 0; run < runs; ++run) {
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return runDone[run] != 0; });
            }
            for (std::size_t k = run * kRun; k < std::min(found.size(), (run + 1) * kRun); ++k) {
                if (progress) progress(k, found.size());
                Read r = std::move(read[k]);
                if (!r.ok) continue;
                Replace(*db_, r.entry, r.title, r.text);
                present.insert(r.entry.path);
            }
            {
                std::lock_guard lock(mutex);
                writtenRuns = run + 1;
            }
            room.notify_all();
        }
        for (const auto& [path, address] : known)
            if (!present.count(path)) Drop(*db_, path);
        sql::Stmt(*db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('rebuilt', ?1)")
            .Bind(1, std::to_string(std::time(nullptr)))
            .Run();
        tx.Commit();
    } catch (const sql::Error& e) {
        join();
        throw std::runtime_error("The catalogue could not be rebuilt: " + std::string(e.what()));
    } catch (...) {
        join();
        throw;
    }
    join();
    if (progress) progress(found.size(), found.size());
    needsRebuild_ = false;
    return Count();
}

std::string CatalogueFailureMessage(const std::string& why) {
    return "The page is archived, but the catalogue could not record it. " + why +
           "\r\nReindex the archive to add it.";
}

std::string IndexedText(const std::string& text) {
    // no lead byte of U+3000 or above: nothing to space out
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xE3; }))
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length;
        const std::uint32_t cp = CodePoint(text, i, length);
        if (IsCjk(cp)) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            out.append(text, i, length);
            out += ' ';
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    if (!out.empty() && out.back() == ' ' && (text.empty() || text.back() != ' ')) out.pop_back();
    return out;
}

std::string ShowSnippet(const std::string& snippet, const std::string& start,
                        const std::string& end) {
    // the code points with the markers, to see past them
    std::vector<std::pair<std::uint32_t, std::string>> pieces;
    for (std::size_t i = 0; i < snippet.size();) {
        std::size_t length;
        const std::uint32_t cp = CodePoint(snippet, i, length);
        pieces.emplace_back(cp, snippet.substr(i, length));
        i += length;
    }
    auto cjkAt = [&](std::size_t k, int step) {
        for (auto j = static_cast<std::ptrdiff_t>(k) + step;
             j >= 0 && j < static_cast<std::ptrdiff_t>(pieces.size()); j += step) {
            const std::uint32_t cp = pieces[static_cast<std::size_t>(j)].first;
            if (cp == static_cast<unsigned char>(kHitStart) ||
                cp == static_cast<unsigned char>(kHitEnd))
                continue;
            return IsCjk(cp);
        }
        return false;
    };
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::uint32_t cp = pieces[k].first;
        if (cp == ' ' && cjkAt(k, -1) && cjkAt(k, 1)) continue;
        if (cp == static_cast<unsigned char>(kHitStart))
            out += start;
        else if (cp == static_cast<unsigned char>(kHitEnd))
            out += end;
        else
            out += pieces[k].second;
    }
    return out;
}

}  // namespace vorlan
