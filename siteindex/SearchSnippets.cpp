/*
 * Makes search snippets by reading the found copies again and letting a throwaway FTS5 table mark
 * the hits. Several threads turn files into text through CopyText, each result going into the slot
 * of its path; once they are joined, one thread fills the table and runs the match. The position
 * in paths serves as slot, rowid and place in the result, which ties the three steps together.
 */
#include "siteindex/SearchSnippets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "platform/html/HtmlTags.h"
#include "platform/store/Sqlite.h"
#include "siteindex/ArchiveCatalogue.h"
#include "siteindex/ArchiveTree.h"

namespace vorlan {

namespace {

// A page larger than that gets no snippet: reading it would hold up the list.
constexpr std::size_t kSnippetPageLimit = std::size_t{64} << 20;

}  // namespace

std::string CopyText(const std::string& file, std::size_t limit) {
    // never blocking on a pipe put where a file was
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string html;
    struct stat st;
    // Type and size are asked of the open descriptor, so they belong to the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) <= limit) {
        html.resize(static_cast<std::size_t>(st.st_size));
        std::size_t have = 0;
        // A read may give less than asked. An end before st_size means the file shrank, and the
        // string is then cut to what came; bytes added after fstat are not read.
        while (have < html.size()) {
            const ssize_t n = ::read(fd, html.data() + have, html.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        html.resize(have);
    }
    ::close(fd);
    return html.empty() ? std::string()
                        : HtmlTags(std::move(html), HtmlTags::Reading::kText).VisibleText();
}

std::vector<std::string> SnippetsFromCopies(const std::string& root,
                                            const std::vector<std::string>& paths,
                                            const std::vector<std::string>& titles,
                                            const std::string& match) {
    std::vector<std::string> texts(paths.size()), out(paths.size());
    if (paths.empty() || match.empty()) return out;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter hands out each index once, so the threads write different slots of
        // texts and need no lock.
        for (std::size_t k; (k = next++) < paths.size();) {
            const std::string file = root + paths[k];
            // a catalogue names its copies: none is read through a link out
            if (paths[k].empty() || paths[k][0] == '/' || !LiesIn(file, root)) continue;
            texts[k] = IndexedText(CopyText(file, kSnippetPageLimit));
        }
    };
    // 3 paths on 16 cores give 3 threads, 100 paths on 16 cores give 8. hardware_concurrency may
    // return 0, which counts as 1.
    const std::size_t threads =
        std::min<std::size_t>({paths.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does a share itself.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    // the hits as the catalogue's own index finds them
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) !=
        SQLITE_OK) {
        // SQLite may hand out a handle even when opening fails, and it has to be closed as well.
        sqlite3_close(raw);
        return out;
    }
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // The open transaction spares a commit for each insert; it is not committed, as the table goes
    // with the connection.
    if (sqlite3_exec(db.get(),
                     "CREATE VIRTUAL TABLE s USING fts5(title, body, "
                     "tokenize = 'unicode61 remove_diacritics 2'); BEGIN",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return out;
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (!texts[k].empty())
            sql::Stmt(db.get(), "INSERT INTO s(rowid, title, body) VALUES(?1, ?2, ?3)")
                .Bind(1, static_cast<std::int64_t>(k))
                .Bind(2, IndexedText(k < titles.size() ? titles[k] : std::string()))
                .Bind(3, texts[k])
                .Run();
    // Column 1 is the body, counted from 0. The title is indexed too, so a query whose words are
    // split between title and body still matches.
    sql::Stmt hits(
        db.get(),
        "SELECT rowid, snippet(s, 1, char(1), char(2), '...', 16) FROM s WHERE s MATCH ?1");
    hits.Bind(1, match);
    while (hits.Step()) {
        const auto k = static_cast<std::size_t>(hits.Int(0));
        if (k < out.size()) out[k] = hits.Text(1);
    }
    return out;
}

}  // namespace vorlan
