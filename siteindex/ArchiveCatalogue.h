// The archive's catalogue: one entry per offline copy (address, the page's
// own title, site, path, time archived, size) and the copy's visible text
// for full-text search, in one file inside the archive root so that it
// moves with the archive. The folder tree is the truth: the catalogue can
// always be rebuilt from the offline copies on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "siteindex/ArchiveTree.h"
#include "siteindex/SearchQuery.h"

namespace vorlan {

class HtmlTags;

namespace sql {
class Db;
}

struct CatalogueEntry {
    std::string address;
    std::string title;
    std::string site;           // the site folder's name
    std::string path;           // of the offline copy, relative to the archive root
    std::int64_t archived = 0;  // seconds since the epoch
    std::int64_t size = 0;      // bytes of the offline copy
};

struct SearchHit {
    CatalogueEntry entry;
    // Text around the hits; each hit between kHitStart and kHitEnd.
    std::string snippet;
};

// The hits a search shows, and how many pages it found in all.
struct SearchResults {
    std::vector<SearchHit> hits;
    std::size_t total = 0;
};

inline constexpr char kHitStart = '\x01';
inline constexpr char kHitEnd = '\x02';

class ArchiveCatalogue {
  public:
    static constexpr const char* kFileName = "catalogue.sqlite3";
    static constexpr int kSchemaVersion = 2;
    // How long a write waits for another process's hold on the file.
    static constexpr int kBusyWaitMs = 10000;

    // Opens the catalogue of the archive at root (ending with "/"), making
    // it when missing. A catalogue of ours of another schema, or damaged,
    // is replaced by an empty one; a file of another program is first set
    // aside as catalogue.sqlite3.foreign (TakeNote() tells so); either way
    // NeedsRebuild() then says so. Throws std::runtime_error when no
    // catalogue can be kept there at all, or the file is held by another
    // process or cannot be read: nothing is replaced then. One that cannot
    // be written (on read-only media, say) is read as it is, an earlier
    // form too, to be carried over at an opening that can write it; what
    // would write it then throws.
    explicit ArchiveCatalogue(std::string root, int busyWaitMs = kBusyWaitMs);
    ~ArchiveCatalogue();
    ArchiveCatalogue(const ArchiveCatalogue&) = delete;
    ArchiveCatalogue& operator=(const ArchiveCatalogue&) = delete;

    bool NeedsRebuild() const { return needsRebuild_; }
    // What the opening did that the user should hear of, once; "" if nothing.
    std::string TakeNote();
    const std::string& root() const { return root_; }

    // Records the offline copy at entry.path (relative to the root), its
    // text read from the file; an entry of the same path is replaced.
    // Throws std::runtime_error with the reason when it cannot.
    void Record(const CatalogueEntry& entry);
    // The same with the page's markup at hand.
    void Record(const CatalogueEntry& entry, std::string html);
    // The text of the page to be recorded next, from the tags of a copy of
    // it (title: its own, "" for the copy's), indexed while that page's
    // offline copy is made: when the copy's text turns out the same, its
    // Record has only to name it. False when it could not be indexed so;
    // the entry's own text is then, as ever.
    bool Stage(const std::string& title, const HtmlTags& tags);
    void Remove(const std::string& path);

    // Every entry, by site, newest first within a site; filter (any letter
    // case) keeps those whose title, address or site holds it.
    std::vector<CatalogueEntry> List(const std::string& filter = "") const;
    // The best `limit` hits for what a user typed (ParseSearch: words,
    // "quoted phrases", word*, OR, -word), each with a snippet made from
    // its offline copy.
    std::vector<SearchHit> Search(const std::string& query, int limit = 50) const;
    // The same with how many pages match in all.
    SearchResults SearchCounted(const std::string& query, int limit = 50) const;
    std::size_t CountHits(const std::string& query) const;
    // The newest entry of an address, if any.
    std::optional<CatalogueEntry> Find(const std::string& address) const;
    // The address recorded for the offline copy at path (relative to the
    // root, any letter case); empty when none is, or only one made up from
    // the path for a copy that named none.
    std::string AddressOf(const std::string& path) const;
    std::size_t Count() const;

    // Rebuilds the catalogue from the offline copies under the root (every
    // one, wherever it sits, as WalkArchive finds them): copies gone are
    // dropped, new ones added, addresses already known kept.
    // progress(done, total) is called as it goes; skipped is told of the
    // links left out. Returns the entries.
    std::size_t Reindex(const std::function<void(std::size_t, std::size_t)>& progress = {},
                        const SkipNotice& skipped = {});

  private:
    enum class FileKind { kNone, kOurs, kForeign };
    // What the file at path is; why a foreign one is not ours.
    static FileKind Inspect(const std::string& path, int busyWaitMs, std::string* why);
    // Moves a foreign file out of the way; returns where it went.
    static std::string SetAside(const std::string& path, const std::string& why);
    void Open(bool fresh);
    // Reads the catalogue at path without writing it, writes refused with
    // why; false when it is no catalogue this program can read so.
    bool OpenAsItIs(const std::string& path, const std::string& why);
    // Throws why writes are refused, if they are.
    void Writable() const;

    std::string root_;
    int busyWaitMs_;
    std::unique_ptr<sql::Db> db_;
    bool needsRebuild_ = false;
    int form_ = kSchemaVersion;
    std::string unwritable_;  // why writes are refused; "" when they are not
    std::string note_;
    struct Staged {
        std::int64_t row;
        std::string title, text;  // as the index took them
    };
    std::optional<Staged> staged_;
};

// What the user is told when an offline copy could not enter the catalogue.
std::string CatalogueFailureMessage(const std::string& why);

// Text as the index stores it: CJK characters stand as words of their own.
std::string IndexedText(const std::string& text);
// A snippet for people: the index's spacing of CJK removed, hits marked with
// the given strings.
std::string ShowSnippet(const std::string& snippet, const std::string& start,
                        const std::string& end);

}  // namespace vorlan
