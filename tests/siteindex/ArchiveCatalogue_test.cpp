/*
 * Runs a full-text catalogue of saved web pages, and the writer that feeds it from another thread,
 * against real files in a temporary directory. A page is put on disk first and recorded next,
 * since title and text come from the file unless markup is handed over; searches, lists and
 * address lookups then read it back. A reindex walks the tree instead and clears the need for a
 * rebuild. Several tests open the SQLite file beside the catalogue to plant older, foreign or
 * damaged ones, to hold locks or to look into its tables, so they depend on the names in its
 * schema.
 */
#include "siteindex/ArchiveCatalogue.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/html/HtmlTags.h"
#include "siteindex/CatalogueWriter.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

// Title and body go in as raw markup, so a caller may pass entities and tags. The script is there
// to prove that its text stays out of the index. The "saved from" line names no address, so a
// reindex cannot learn one from a page made here.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n<html><head><title>" + title +
           "</title><script>var hidden = 'scriptword';</script></head><body>" + body +
           "</body></html>\r\n";
}

// Gives each test an empty archive directory. The catalogue is left to the test, which can then
// choose what lies in the tree when it is first opened.
class Catalogue : public ::testing::Test {
  protected:
    test::TempDir dir;
    // Members are initialised in the order they are declared, so root has to stay below dir. It is
    // joined to relative paths with nothing between, which needs it to end in a slash.
    std::string root = dir.path();

    // Writes an offline copy and records it.
    void Save(ArchiveCatalogue& c, const std::string& path, const std::string& address,
              const std::string& title, const std::string& body, std::int64_t when = 1000) {
        // The file comes before the entry because Record reads it. The site is the path up to its
        // first slash: "EXAMPLE.COM/NEWS/BRIDGE.html" gives "EXAMPLE.COM".
        test::PutFile(root + path, Page(title, body));
        // no title given: the catalogue reads the page's own
        CatalogueEntry e{address, "", path.substr(0, path.find('/')), path, when, 1};
        c.Record(e);
    }
    // Keeps the order of the hits, so that a ranked query can be checked by comparing lists.
    std::vector<std::string> Titles(const std::vector<SearchHit>& hits) {
        std::vector<std::string> out;
        for (const SearchHit& h : hits) out.push_back(h.entry.title);
        return out;
    }
};

TEST_F(Catalogue, SearchesWordsPhrasesAccentsAndCjk) {
    ArchiveCatalogue c(root);
    EXPECT_FALSE(c.NeedsRebuild()) << "made with the archive's first page: it misses none";
    Save(c, "EXAMPLE.COM/NEWS/BRIDGE.html", "http://www.example.com/news/bridge.html",
         "Bridge vote", "<p>The city council approved the new bridge.</p>");
    // The accent is an entity in the title and UTF-8 bytes in the body; the title is expected back
    // decoded.
    Save(c, "EXAMPLE.COM/NEWS/CAFE.html", "http://www.example.com/news/cafe.html", "Caf&eacute;",
         "<p>A caf\xC3\xA9 opened by the council&#39;s old bridge office.</p>");
    Save(
        c, "EXAMPLE.COM/TOKYO.html", "http://www.example.com/tokyo.html",
        "\xE6\x9D\xB1\xE4\xBA\xAC",  // 東京
        "<p>\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE3\x81\xAE\xE5\xA4\xA9\xE6\xB0\x97</p>");  // 東京都の天気

    using List = std::vector<std::string>;
    // Words side by side must all be in the page, while OR in capitals asks for either: "bridge OR
    // nothing" finds both bridge pages, but "bridge or nothing" needs "or" and "nothing" as well
    // and finds none. A star at the end of a word matches its beginning, and a minus takes pages
    // away. NEAR, the caret and the column filter of FTS5 have no force here, so typed text cannot
    // reach them by accident.
    struct Case {
        const char* query;
        List titles;  // in rank order where it matters, else sorted below
        bool ranked;
    } cases[] = {
        {"bridge", {"Bridge vote", "Caf\xC3\xA9"}, true},  // in the title ranks first
        {"\"city council\"", {"Bridge vote"}, false},
        {"\"council city\"", {}, false},
        {"council office", {"Caf\xC3\xA9"}, false},
        {"cafe", {"Caf\xC3\xA9"}, false},
        {"CAF\xC3\x89", {"Caf\xC3\xA9"}, false},
        {"\xE4\xBA\xAC\xE9\x83\xBD", {"\xE6\x9D\xB1\xE4\xBA\xAC"}, false},  // 京都, inside 東京都
        {"\xE5\xA4\xA9\xE6\xB0\x97", {"\xE6\x9D\xB1\xE4\xBA\xAC"}, false},  // 天気
        {"scriptword", {}, false},                                          // scripts are not text
        {"html title", {}, false},                                          // nor markup
        {"OR", {}, false},  // an OR between no two words is nothing
        {"bridge OR nothing", {"Bridge vote", "Caf\xC3\xA9"}, false},
        {"approved OR opened", {"Bridge vote", "Caf\xC3\xA9"}, false},
        {"bridge or nothing", {}, false},  // in small letters a word
        {"bri*", {"Bridge vote", "Caf\xC3\xA9"}, false},
        {"bridge -office", {"Bridge vote"}, false},
        {"bridge -\"old bridge\"", {"Bridge vote"}, false},
        {"bridge -\"bridge old\"", {"Bridge vote", "Caf\xC3\xA9"}, false},
        {"-office", {}, false},  // nothing looked for
        {"\xE6\x9D\xB1*", {"\xE6\x9D\xB1\xE4\xBA\xAC"}, false},
        {"NEAR(bridge council)", {}, false},  // "near bridge" and "council"
        {"NEAR(bridge council, 5)", {}, false},
        {"title:bridge", {}, false},  // "title bridge": no column filter
        {"^bridge", {"Bridge vote", "Caf\xC3\xA9"}, false},
        {"bridge*council", {}, false},  // "bridge council" as a phrase
        {"* - -- OR ^", {}, false},
        {"\"unclosed phrase", {}, false},
        {"\" - ( ) * ^ :", {}, false},
        {"", {}, false},
    };
    for (const Case& k : cases) {
        List got = Titles(c.Search(k.query));
        List want = k.titles;
        // Where rank is not the point both lists are sorted, so that a change in scoring does not
        // fail the case.
        if (!k.ranked) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want) << k.query;
    }

    const auto hits = c.Search("approved");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].entry.address, "http://www.example.com/news/bridge.html");
    EXPECT_EQ(hits[0].entry.path, "EXAMPLE.COM/NEWS/BRIDGE.html");
    // The snippet carries marks of its own round the hit, and ShowSnippet puts the given ones in
    // their place. The tags of the page are gone by then.
    EXPECT_EQ(ShowSnippet(hits[0].snippet, "[", "]"),
              "The city council [approved] the new bridge.");
    const auto cjk = c.Search("\xE5\xA4\xA9\xE6\xB0\x97");
    ASSERT_EQ(cjk.size(), 1u);
    // CJK characters are indexed one by one with spaces between them, and these spaces must not
    // show in the snippet. The two characters looked for are marked as one hit.
    EXPECT_EQ(ShowSnippet(cjk[0].snippet, "[", "]"),
              "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE3\x81\xAE[\xE5\xA4\xA9\xE6\xB0\x97]");
}

// A copy is known by its path: recording A.COM/X.html a second time replaces its title, its time
// and its words, so four saves leave three pages.
TEST_F(Catalogue, ResaveReplacesAndListsBySiteNewestFirst) {
    ArchiveCatalogue c(root);
    Save(c, "A.COM/X.html", "http://a.com/x.html", "Old title", "<p>first words</p>", 10);
    Save(c, "A.COM/X.html", "http://a.com/x.html", "New title", "<p>second words</p>", 20);
    Save(c, "A.COM/Y.html", "http://a.com/y.html", "Why", "<p>y</p>", 30);
    Save(c, "B.COM/Z.html", "http://b.com/z.html", "Zed", "<p>z</p>", 5);
    EXPECT_EQ(c.Count(), 3u);
    EXPECT_TRUE(c.Search("first").empty());
    EXPECT_EQ(c.Search("second").size(), 1u);
    std::vector<std::string> paths;
    for (const CatalogueEntry& e : c.List()) paths.push_back(e.path);
    // Within A.COM the copy archived at 30 comes before the one at 20.
    EXPECT_EQ(paths, (std::vector<std::string>{"A.COM/Y.html", "A.COM/X.html", "B.COM/Z.html"}));
    // The filter ignores letter case and looks at more than one field: "NEW" meets the title "New
    // title", and "b.com" the page of B.COM.
    ASSERT_EQ(c.List("NEW").size(), 1u);
    EXPECT_EQ(c.List("b.com").size(), 1u);
    // Find gives an optional, so the test stops here if it is empty and does not read through it
    // below.
    ASSERT_TRUE(c.Find("http://a.com/x.html"));
    EXPECT_EQ(c.Find("http://a.com/x.html")->title, "New title");
    EXPECT_EQ(c.Find("http://a.com/x.html")->archived, 20);
    EXPECT_FALSE(c.Find("http://a.com/none.html"));
}

// A path cannot be turned back into its address: REPORT.html was saved from report.2004.html.
// AddressOf therefore answers from what was recorded, and gives an empty string for a path not
// listed, an empty path, or an address that was itself made from the path.
TEST_F(Catalogue, AddressOfACopyByItsPath) {
    ArchiveCatalogue c(root);
    Save(c, "A.COM/NEWS/REPORT.html", "http://a.com/news/report.2004.html", "2004", "<p>a</p>");
    Save(c, "A.COM/NEWS/REPORT.2005.html", "http://a.com/news/report.2005.html", "2005",
         "<p>b</p>");
    // a copy that never named its address gets one made from its path
    test::PutFile(root + "A.COM/OLD.html", Page("Old", "<p>old</p>"));
    // This reads the two recorded pages again as well. Their files name no address, so the table
    // below also shows that a reindex keeps the addresses the catalogue already has.
    c.Reindex();
    struct Case {
        const char *path, *address;
    } cases[] = {
        {"A.COM/NEWS/REPORT.html", "http://a.com/news/report.2004.html"},
        {"a.com/news/Report.html", "http://a.com/news/report.2004.html"},  // any letter case
        {"A.COM/NEWS/REPORT.2005.html", "http://a.com/news/report.2005.html"},
        {"A.COM/NEWS/REPORT.2006.html", ""},
        {"A.COM/OLD.html", ""},  // made up, so it tells nothing
        {"", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(c.AddressOf(k.path), k.address) << k.path;
    EXPECT_TRUE(c.Find("http://a.com/old")) << "the made-up address is still listed";
}

TEST_F(Catalogue, ReindexFollowsTheTree) {
    {
        // The block closes this catalogue before the tree is changed, so the one opened later has
        // to find the changes by walking the tree.
        ArchiveCatalogue c(root);
        Save(c, "A.COM/NEWS/KEPT.html", "https://a.com/news/Kept.html", "Kept", "<p>kept</p>");
        Save(c, "A.COM/GONE.html", "http://a.com/gone.html", "Gone", "<p>gone</p>");
    }
    std::filesystem::remove(root + "A.COM/GONE.html");
    // a copy the catalogue never heard of, its address noted by the engine's save
    test::PutFile(root + "A.COM/NEWS/NEW.html", Page("Fresh", "<p>newcomer</p>"));
    test::PutFile(root + "A.COM/NEWS/NEW.htm",
                  "<!DOCTYPE html>\r\n<!-- saved from url=(0031)http://www.a.com/news/new.html "
                  "-->\r\n");
    test::PutFile(root + "A.COM/INDEX.html", Page("Front", "<p>front</p>"));
    // what is no offline copy, wherever it sits: a frame the engine saved, a
    // shared file, the online copy
    const std::string frame =
        "<!DOCTYPE html>\r\n<!-- saved from url=(0027)http://www.a.com/frame.html -->\r\n"
        "<title>Frame</title><p>no</p>";
    // A frame ends in .html and has a "saved from" line just as an offline copy does, but its line
    // names an address. If one were taken in, the count of eight and the search for "frame" below
    // would both fail.
    test::PutFile(root + "A.COM/images/pic.html", frame);
    test::PutFile(root + "A.COM/NEWS/NEW_files/frame.html", frame);
    test::PutFile(root + "A.COM/NEWS/ONE.html", "<p>one line: no offline copy</p>");
    // offline copies in folders named like the archive's own
    test::PutFile(root + "A.COM/images/GALLERY.html", Page("Gallery", "<p>pictures</p>"));
    // Skipping folders by their names alone would lose such pages, so a word from each is searched
    // for below.
    test::PutFile(root + "A.COM/scripts/TOOLS.html", Page("Tools", "<p>tools</p>"));
    test::PutFile(root + "A.COM/.WELL-KNOWN/SECURITY.html", Page("Security", "<p>contact</p>"));
    test::PutFile(root + "A.COM/X_FILES/TRUTH.html", Page("Truth", "<p>out there</p>"));
    test::PutFile(root + "A.COM/NEWS/NEW_files/INNER.html", Page("Inner", "<p>inside</p>"));

    ArchiveCatalogue c(root);
    // complete when made: what was put in behind its back waits for a reindex
    EXPECT_FALSE(c.NeedsRebuild());
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    // Eight copies count: KEPT, NEW, INDEX, GALLERY, TOOLS, SECURITY, TRUTH and INNER. GONE was
    // deleted, and the .htm file, the two frames and the one-line file are left out. The callback
    // gets the pages done and the pages in all, so its last call has to be (8, 8).
    EXPECT_EQ(c.Reindex([&](std::size_t d, std::size_t t) { steps.emplace_back(d, t); }), 8u);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), std::make_pair(std::size_t{8}, std::size_t{8}));
    for (const char* word : {"pictures", "tools", "contact", "there", "inside"})
        EXPECT_EQ(c.Search(word).size(), 1u) << word;
    ASSERT_TRUE(c.Find("http://a.com/.well-known/security"));
    EXPECT_EQ(c.Find("http://a.com/.well-known/security")->path, "A.COM/.WELL-KNOWN/SECURITY.html");
    EXPECT_TRUE(c.Search("gone").empty());
    // Neither "https" nor the capital K can be got from the path, so an address made anew would
    // differ and this lookup would fail.
    ASSERT_TRUE(c.Find("https://a.com/news/Kept.html")) << "a known address is kept";
    ASSERT_TRUE(c.Find("http://www.a.com/news/new.html"));
    EXPECT_EQ(c.Find("http://www.a.com/news/new.html")->title, "Fresh");
    // The site is the top folder of the path, not the host of the address.
    EXPECT_EQ(c.Find("http://www.a.com/news/new.html")->site, "A.COM");
    EXPECT_TRUE(c.Find("http://a.com/")) << "an address made from the path";
    EXPECT_TRUE(c.Search("frame").empty());
    EXPECT_TRUE(c.Search("line").empty());
    EXPECT_FALSE(c.NeedsRebuild());
    // A fresh opening has to agree, which shows that the state is kept in the file and not just in
    // the object.
    EXPECT_FALSE(ArchiveCatalogue(root).NeedsRebuild());
}

TEST_F(Catalogue, OneMadeWhereCopiesAreAlreadyIsFilledFromTheTree) {
    test::PutFile(root + "A.COM/NEWS/X.htm", "the engine's copy alone\r\n");
    // A .htm file alone is no offline copy, so a catalogue made beside it misses nothing. This
    // opening leaves a catalogue file behind, which has to be removed so that the next one is made
    // anew, with X.html already there.
    ASSERT_FALSE(ArchiveCatalogue(root).NeedsRebuild());
    std::filesystem::remove(root + ArchiveCatalogue::kFileName);
    test::PutFile(root + "A.COM/NEWS/X.html", Page("Ex", "<p>text of x</p>"));
    ArchiveCatalogue c(root);
    EXPECT_TRUE(c.NeedsRebuild()) << "pages from before it are missing";
    // The file exists by now, yet the rebuild is still asked for. If that were known just to the
    // opening that made the file, the missing pages would be forgotten at the next one.
    EXPECT_TRUE(ArchiveCatalogue(root).NeedsRebuild()) << "until it is rebuilt";
    EXPECT_EQ(c.Reindex(), 1u);
    EXPECT_FALSE(ArchiveCatalogue(root).NeedsRebuild());
}

TEST_F(Catalogue, ADamagedOrOlderCatalogueIsRebuiltAndTheArchiveLeftAlone) {
    test::PutFile(root + "A.COM/X.html", Page("Ex", "<p>text of x</p>"));
    for (const std::string& damage :
         {std::string("this is not a database at all"), std::string(4096, '\0')}) {
        test::PutFile(root + ArchiveCatalogue::kFileName, damage);
        const std::string before = test::GetFile(root + "A.COM/X.html");
        // A damaged file must not make the opening fail. It gives an empty catalogue that asks for
        // a rebuild, and the reindex brings the page back from the tree. The page's bytes are
        // compared at the end because a rebuild may read the archive but not write to it.
        ArchiveCatalogue c(root);
        EXPECT_TRUE(c.NeedsRebuild());
        EXPECT_EQ(c.Count(), 0u);
        EXPECT_EQ(c.Reindex(), 1u);
        EXPECT_EQ(c.Search("text").size(), 1u);
        EXPECT_FALSE(c.NeedsRebuild());
        EXPECT_EQ(test::GetFile(root + "A.COM/X.html"), before);
    }
    {  // a catalogue of an older schema
        sqlite3* db;
        // The loop has left a working catalogue, which goes first. The one made here has a table
        // called pages but none of the expected columns, so nothing in it can be used and the tree
        // has to fill the catalogue again.
        std::filesystem::remove(root + ArchiveCatalogue::kFileName);
        sqlite3_open((root + ArchiveCatalogue::kFileName).c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE pages(x); PRAGMA user_version=7;", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    ArchiveCatalogue c(root);
    EXPECT_TRUE(c.NeedsRebuild());
    EXPECT_EQ(c.Reindex(), 1u);
}

TEST_F(Catalogue, NoArchiveNoCatalogue) {
    // A root that does not exist is told by an exception. Making the directory on the way would
    // turn a mistyped path into an empty archive, so the next check looks for that.
    EXPECT_THROW(ArchiveCatalogue(root + "missing/"), std::runtime_error);
    EXPECT_FALSE(test::Exists(root + "missing"));
}

TEST(FullTextQuery, EveryTermQuoted) {
    // In quotes a term is plain text to FTS5, and operators inside it lose their force. A stray
    // quote begins a new term, so d"e becomes "d" and "e". Empty phrases, as in the four quotes
    // before hi, are dropped, and blank input gives an empty query.
    EXPECT_EQ(FullTextQuery("a \"b c\" d\"e"), "\"a\" \"b c\" \"d\" \"e\"");
    EXPECT_EQ(FullTextQuery("say \"\"\"\"hi"), "\"say\" \"hi\"");
    EXPECT_EQ(FullTextQuery("   "), "");
    // The literal is split because c and d are hex digits and would be read into the escape before
    // them. Each of the two characters becomes a word of its own, set off from the Latin letters
    // on both sides.
    EXPECT_EQ(IndexedText("ab\xE6\x9D\xB1\xE4\xBA\xAC"
                          "cd"),
              "ab \xE6\x9D\xB1 \xE4\xBA\xAC cd");
}

}  // namespace
}  // namespace vorlan

namespace vorlan {
namespace {

TEST(CatalogueWriter, RecordsOffTheCallersThreadAndTellsWhatFailed) {
    test::TempDir dir;
    const std::string root = dir.path();
    // The list and the mutex are declared outside the block so that they outlive the writer, whose
    // callback holds references to them. The callback may run while this thread goes on, hence the
    // mutex.
    std::vector<std::string> failures;
    std::mutex m;
    {
        CatalogueWriter w(root, [&](const CatalogueEntry& e, const std::string& why) {
            std::lock_guard<std::mutex> lock(m);
            failures.push_back(e.address + " " + why);
        });
        for (int k = 0; k < 20; ++k) {
            const std::string path = "A.COM/P" + std::to_string(k) + ".html";
            test::PutFile(root + path, Page("Page " + std::to_string(k), "<p>harbour</p>"));
            w.Record({"http://a.com/p" + std::to_string(k) + ".html", "", "A.COM", path, k, 1});
        }
        // Record hands the entry to the writer's queue, so without this wait the search could run
        // before the pages are in. The limit of 100 leaves room for all 20 hits.
        w.Flush();
        EXPECT_EQ(ArchiveCatalogue(root).Search("harbour", 100).size(), 20u);
        // GONE.html is never written, so reading it fails. The entry queued behind it must be
        // recorded all the same: one failure does not stop the writer.
        w.Record({"http://a.com/gone.html", "", "A.COM", "A.COM/GONE.html", 1, 1});
        test::PutFile(root + "A.COM/LAST.html", Page("Last", "<p>last</p>"));
        w.Record({"http://a.com/last.html", "", "A.COM", "A.COM/LAST.html", 1, 1});
    }  // what is queued is recorded before the writer ends
    EXPECT_EQ(ArchiveCatalogue(root).Search("last").size(), 1u);
    // The writer has ended, so the list is read without the lock. The address is in small letters
    // and the path in capitals, so "GONE.html" can come only from the reason, which has to name
    // the file. The rfind from position 0 checks what the text begins with.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("GONE.html"), std::string::npos) << failures[0];
    EXPECT_EQ(failures[0].rfind("http://a.com/gone.html ", 0), 0u) << failures[0];
}

// The offline copy's markup handed with its entry is what is recorded: the
// file is not read again (here it says something else, or is gone).
TEST(CatalogueWriter, RecordsTheMarkupItIsHanded) {
    test::TempDir dir;
    const std::string root = dir.path();
    std::vector<std::string> failures;
    {
        CatalogueWriter w(root, [&](const CatalogueEntry& e, const std::string& why) {
            failures.push_back(e.address + " " + why);
        });
        // File and markup differ on purpose: that "harbour" is found and "lighthouse" is not shows
        // which of the two was taken.
        test::PutFile(root + "A.COM/P.html", Page("On disk", "<p>lighthouse</p>"));
        w.Record({"http://a.com/p.html", "", "A.COM", "A.COM/P.html", 1, 1},
                 Page("Handed", "<p>harbour</p>"));
        // A title in the entry wins over the one in the markup, so "Own" is expected and not
        // "Gone". The entry before it has an empty title and takes "Handed" from the markup.
        w.Record({"http://a.com/gone.html", "Own", "A.COM", "A.COM/GONE.html", 1, 1},
                 Page("Gone", "<p>ferry</p>"));
        // nothing handed: read from the file as ever
        test::PutFile(root + "A.COM/R.html", Page("Read", "<p>quay</p>"));
        w.Record({"http://a.com/r.html", "", "A.COM", "A.COM/R.html", 1, 1}, "");
    }
    // GONE.html is not on disk, so an empty list also shows that its entry did without the file.
    EXPECT_EQ(failures, std::vector<std::string>{});
    ArchiveCatalogue c(root);
    EXPECT_EQ(c.Search("harbour").size(), 1u);
    EXPECT_EQ(c.Search("lighthouse").size(), 0u);
    EXPECT_EQ(c.Search("ferry").size(), 1u);
    EXPECT_EQ(c.Search("quay").size(), 1u);
    ASSERT_TRUE(c.Find("http://a.com/p.html"));
    EXPECT_EQ(c.Find("http://a.com/p.html")->title, "Handed");
    ASSERT_TRUE(c.Find("http://a.com/gone.html"));
    EXPECT_EQ(c.Find("http://a.com/gone.html")->title, "Own");
}

// Made ready before the first entry: the catalogue is opened (made, here)
// then, and what failed is told once, with the entry that follows.
TEST(CatalogueWriter, MadeReadyBeforeItsFirstEntry) {
    test::TempDir dir;
    const std::string root = dir.path(), file = root + ArchiveCatalogue::kFileName;
    std::vector<std::string> failures;
    std::mutex m;
    auto failed = [&](const CatalogueEntry& e, const std::string& why) {
        std::lock_guard<std::mutex> lock(m);
        failures.push_back(e.address + " " + why);
    };
    {
        CatalogueWriter w(root, failed);
        w.Prepare();
        // Prepare works in the writer's queue too, so the file can be looked for only after this
        // wait. No entry has been given yet.
        w.Flush();
        EXPECT_TRUE(test::Exists(file));
        test::PutFile(root + "A.COM/P.html", Page("P", "<p>harbour</p>"));
        w.Prepare();  // open already: nothing to do
        w.Record({"http://a.com/p.html", "", "A.COM", "A.COM/P.html", 1, 1});
    }
    EXPECT_EQ(ArchiveCatalogue(root).Search("harbour").size(), 1u);
    EXPECT_EQ(failures, std::vector<std::string>{});

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // In this locking mode the connection keeps its lock on the file after a transaction ends, and
    // others cannot even read. The lock goes when the connection is closed, so the ROLLBACK below
    // has to be followed by the close before the next entry can succeed.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    {
        // The wait is cut to 50 to keep the test short, as the lock is not let go meanwhile.
        // Prepare has no entry to report a failure with, so the list must still be empty after it.
        CatalogueWriter w(root, failed, {}, 50);
        w.Prepare();
        w.Flush();
        {
            // The writer is alive here, so the list is read under the lock.
            std::lock_guard<std::mutex> lock(m);
            EXPECT_EQ(failures, std::vector<std::string>{});
        }
        test::PutFile(root + "A.COM/Q.html", Page("Q", "<p>ferry</p>"));
        w.Record({"http://a.com/q.html", "", "A.COM", "A.COM/Q.html", 2, 1});
        w.Flush();
        {
            std::lock_guard<std::mutex> lock(m);
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].rfind("http://a.com/q.html ", 0), 0u) << failures[0];
            EXPECT_NE(failures[0].find("locked"), std::string::npos) << failures[0];
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // free again: the next entry opens it afresh
        w.Record({"http://a.com/q.html", "", "A.COM", "A.COM/Q.html", 2, 1});
    }
    // Still the one failure from before, so the second entry for Q went through once the lock was
    // gone.
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(ArchiveCatalogue(root).Search("ferry").size(), 1u);
}

// Another process holding the catalogue: the write fails within the wait
// given and says so, and nothing of the catalogue is replaced.
TEST(CatalogueWriter, AHeldCatalogueIsReportedAndKept) {
    test::TempDir dir;
    const std::string root = dir.path(), file = root + ArchiveCatalogue::kFileName;
    test::PutFile(root + "A.COM/P.html", Page("First", "<p>harbour</p>"));
    ArchiveCatalogue(root).Record({"http://a.com/p.html", "", "A.COM", "A.COM/P.html", 1, 1});
    // BEGIN IMMEDIATE takes the write lock but lets others read, so the catalogue is stopped when
    // it comes to writing. The second hold keeps out readers as well. Both have to end in the same
    // report.
    struct Hold {
        const char* name;
        const char* sql;
    } holds[] = {
        {"a write under way", "BEGIN IMMEDIATE"},
        {"the file kept to itself", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE"},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, h.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        std::vector<std::string> failures, notes;
        {
            // The end of this block waits for the queued entry, so the failure is in the list
            // before the other connection lets go. Were the lock released inside the block, the
            // write could succeed.
            CatalogueWriter w(
                root,
                [&](const CatalogueEntry& e, const std::string& why) {
                    failures.push_back(e.address + " " + why);
                },
                [&](const std::string& note) { notes.push_back(note); }, 50);
            test::PutFile(root + "A.COM/Q.html", Page("Second", "<p>harbour</p>"));
            w.Record({"http://a.com/q.html", "", "A.COM", "A.COM/Q.html", 2, 1});
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind("http://a.com/q.html ", 0), 0u) << failures[0];
        EXPECT_NE(failures[0].find("locked"), std::string::npos) << failures[0];
        // A lock is not damage. A note or a ".foreign" file would mean that the catalogue had been
        // taken for another program's file and put out of use. The count stays at 1 in both
        // rounds, as Q never gets in.
        EXPECT_EQ(notes, std::vector<std::string>{});
        ArchiveCatalogue c(root);
        EXPECT_EQ(c.Count(), 1u);
        EXPECT_TRUE(c.Find("http://a.com/p.html").has_value());
        EXPECT_FALSE(test::Exists(file + ".foreign"));
    }
}

// A file of another program where the catalogue goes is set aside whole,
// never replaced; an earlier one set aside stays as it was.
TEST(CatalogueFile, AForeignFileIsSetAsideBeforeANewCatalogue) {
    test::TempDir dir;
    const std::string root = dir.path(), file = root + ArchiveCatalogue::kFileName;
    test::PutFile(root + "A.COM/X.html", Page("Ex", "<p>text of x</p>"));
    // Errors are not checked in this helper; a file that did not come out as meant shows in the
    // checks on the note further down.
    auto sqliteFile = [&](const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // The last field is a part of the note to be expected, so the reason given has to fit what was
    // found. For the two databases that is the name of the table that is not the catalogue's.
    struct Foreign {
        const char* name;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"text", [&] { test::PutFile(file, "notes of another program"); },
         "not an SQLite database"},
        {"zeros", [&] { test::PutFile(file, std::string(4096, '\0')); }, "not an SQLite"},
        {"another program's database",
         [&] {
             sqliteFile(
                 "CREATE TABLE moz_cookies(name, value); INSERT INTO moz_cookies "
                 "VALUES('session', 'kept');");
         },
         "moz_cookies"},
        {"a database holding a table named like ours and one of its own",
         [&] { sqliteFile("CREATE TABLE pages(x); CREATE TABLE accounts(y);"); }, "accounts"},
    };
    std::vector<std::string> aside;
    for (const Foreign& f : cases) {
        SCOPED_TRACE(f.name);
        // Drops the catalogue the round before has made. In the first round there is none, and
        // remove then returns false without an error.
        std::filesystem::remove(file);
        f.make();
        const std::string before = test::GetFile(file);
        ArchiveCatalogue c(root);
        const std::string note = c.TakeNote();
        EXPECT_NE(note.find(f.why), std::string::npos) << note;
        EXPECT_EQ(c.TakeNote(), "");  // told once
        // The first name is plain ".foreign" and the later ones count from 2. With one file set
        // aside, size() + 1 gives ".foreign.2", and the fourth case gets ".foreign.4".
        const std::string expected =
            file + ".foreign" + (aside.empty() ? "" : "." + std::to_string(aside.size() + 1));
        EXPECT_NE(note.find("set aside as " + expected), std::string::npos) << note;
        EXPECT_EQ(test::GetFile(expected), before);
        aside.push_back(expected);
        EXPECT_TRUE(c.NeedsRebuild());
        EXPECT_EQ(c.Reindex(), 1u);
    }
    for (std::size_t k = 0; k + 1 < aside.size(); ++k)  // none overwritten by a later one
        EXPECT_TRUE(test::Exists(aside[k])) << aside[k];
    // The third file is the one with moz_cookies. SQLite stores such text as it is, so the value
    // can be looked for in the raw bytes.
    EXPECT_NE(test::GetFile(aside[2]).find("kept"), std::string::npos);
    // a catalogue of ours, older, is replaced with nothing set aside
    std::filesystem::remove(file);
    // The table pages stands alone here, while in the fourth case accounts beside it made the file
    // foreign. Four files have been set aside by now, so ".foreign.5" would be the next name.
    sqliteFile("CREATE TABLE pages(x); PRAGMA user_version=7;");
    ArchiveCatalogue older(root);
    EXPECT_EQ(older.TakeNote(), "");
    EXPECT_TRUE(older.NeedsRebuild());
    EXPECT_FALSE(test::Exists(file + ".foreign.5"));
}

// A catalogue of the earlier form, which kept each page's text besides its
// index, is carried over where it lies: what it held stays found, the room
// of the text is freed, and an opening that cannot write it changes nothing.
TEST(CatalogueFile, AnEarlierCatalogueIsCarriedOverInPlace) {
    test::TempDir dir;
    const std::string root = dir.path(), file = root + ArchiveCatalogue::kFileName;
    test::PutFile(root + "A.COM/P.html", Page("Pier", "<p>the harbour pier at dawn</p>"));
    test::PutFile(root + "A.COM/Q.html", Page("Quay", "<p>a quiet quay</p>"));
    auto sql = [&](const std::string& text) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << text;
        sqlite3_close(db);
    };
    // Gives the first column of the first row, or -1 if the statement cannot be prepared or has no
    // row, so that an error does not pass for a count of 0.
    auto number = [&](const std::string& text) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
        const std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    // These 4000 words go into the catalogue's stored text but are not in P.html. They make the
    // text large enough for its removal to show in the file size, and they tell what comes from
    // the index from what is read off the disk.
    std::string filler;
    for (int k = 0; k < 4000; ++k) filler += " word" + std::to_string(k);
    // The third text row has no row in pages. The 'rebuilt' entry marks the catalogue as filled
    // from the tree. The checkpoint moves the log into the main file, so that the size taken next
    // counts everything.
    sql(R"(PRAGMA journal_mode=WAL;
CREATE TABLE pages(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, address TEXT NOT NULL,
  title TEXT NOT NULL, site TEXT NOT NULL, archived INTEGER NOT NULL, size INTEGER NOT NULL);
CREATE INDEX pages_by_site ON pages(site, archived);
CREATE INDEX pages_by_address ON pages(address, archived);
CREATE VIRTUAL TABLE pages_text USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO pages VALUES(1, 'A.COM/P.html', 'http://a.com/p.html', 'Pier', 'A.COM', 5, 9);
INSERT INTO pages VALUES(2, 'A.COM/Q.html', 'http://a.com/q.html', 'Quay', 'A.COM', 6, 9);
INSERT INTO pages_text(rowid, title, body) VALUES(1, 'Pier', 'the harbour pier at dawn)" +
        filler + R"(');
INSERT INTO pages_text(rowid, title, body) VALUES(2, 'Quay', 'a quiet quay');
INSERT INTO pages_text(rowid, title, body) VALUES(3, 'Gone', 'a page no longer listed');
INSERT INTO meta VALUES('rebuilt', '1');
PRAGMA user_version=1;
PRAGMA wal_checkpoint(TRUNCATE);)");
    const auto before = std::filesystem::file_size(file);
    {
        // held by another process: nothing is carried over, nothing lost
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The other connection leaves the file readable but not writable, so the opening gives up
        // after its wait of 50 and throws. Version 1 and three text rows afterwards show that no
        // half of the change was kept.
        EXPECT_THROW(ArchiveCatalogue(root, 50), std::runtime_error);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(number("PRAGMA user_version"), 1);
        EXPECT_EQ(number("SELECT count(*) FROM pages_text"), 3);
    }
    {
        ArchiveCatalogue c(root);
        EXPECT_FALSE(c.NeedsRebuild());  // filled from the tree before
        EXPECT_EQ(c.Count(), 2u);
        const auto hits = c.Search("harbour");
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].entry.title, "Pier");
        // The snippet ends at "dawn", where P.html ends, although the old text went on for 4000
        // words: it is made from the offline copy. The next search finds word3999, which P.html
        // does not hold, so the index was carried over and not built again from the tree.
        EXPECT_EQ(ShowSnippet(hits[0].snippet, "[", "]"), "the [harbour] pier at dawn");
        EXPECT_EQ(c.Search("word3999").size(), 1u);  // the words as recorded then
        EXPECT_TRUE(c.Search("listed").empty());     // a row of no page stays out
        EXPECT_EQ(c.SearchCounted("quay OR pier").total, 2u);
    }
    EXPECT_EQ(number("PRAGMA user_version"), ArchiveCatalogue::kSchemaVersion);
    // FTS5 keeps the text of an ordinary table in a shadow table whose name ends in "content", so
    // none may be left. The checkpoint after it brings the main file up to date before the sizes
    // are compared.
    EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE name LIKE 'pages_text%content'"), 0);
    sql("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_LT(std::filesystem::file_size(file), before);
    ArchiveCatalogue again(root);  // carried over once
    EXPECT_EQ(again.Search("harbour").size(), 1u);
}

// Makes what is at path read-only for the test's life: by its mode, or,
// for root, whom modes do not stop, by a read-only mount of it in a mount
// namespace of this process's own.
class ReadOnly {
  public:
    // false: it cannot be made read-only here
    bool Make(const std::string& path) {
        path_ = path;
        if (::geteuid() != 0) {
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) return false;
            // Keeps the permission bits for Undo. A mode_ of 0 stands for nothing to restore, so
            // mode_ and mounted_ tell Undo which of the two ways was taken.
            mode_ = st.st_mode & 07777;
            mounted_ = false;
            return ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? 0555 : 0444) == 0;
        }
        // Static, so that the process leaves its mount namespace once, however many objects are
        // made. Making the mounts private as well keeps those made here from spreading to the rest
        // of the system.
        static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // Binding the path onto itself makes it a mount point. The first bind does not take the
        // read-only flag, so a second call remounts it with that. If this fails the bind is
        // undone, which also sets mounted_ to false for the return.
        mounted_ = own && ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_ &&
            ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            Undo();
        return mounted_;
    }
    // May be called more than once, since both fields are cleared at the end. The destructor needs
    // this, as Make may already have undone its own mount.
    void Undo() {
        if (mounted_) ::umount2(path_.c_str(), 0);
        if (mode_) ::chmod(path_.c_str(), mode_);
        mounted_ = false;
        mode_ = 0;
    }
    ~ReadOnly() { Undo(); }

  private:
    std::string path_;
    bool mounted_ = false;
    mode_t mode_ = 0;
};

// A catalogue of the earlier form that cannot be written, its file or the
// whole archive (read-only media) read-only, is read as it is: what it
// finds, lists and counts is what the carried-over one does, and it stays
// as it was until an opening that can write it carries it over.
TEST(CatalogueFile, AnEarlierCatalogueThatCannotBeWrittenIsReadAsItIs) {
    test::TempDir dir;
    const std::string root = dir.path(), file = root + ArchiveCatalogue::kFileName;
    // immutable: read where no -shm can be made, the log left out
    auto number = [&](const std::string& text, bool immutable = false) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(("file:" + file + (immutable ? "?immutable=1" : "")).c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
        const std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    // what a reader sees of the catalogue
    auto view = [](const ArchiveCatalogue& c) {
        // Turns what can be read into lines of text, so that two openings can be compared at once.
        // A line begins with what was asked, which shows where a difference lies.
        std::vector<std::string> out = {"count " + std::to_string(c.Count())};
        for (const std::string filter : {"", "quay", "A.COM"})
            for (const CatalogueEntry& e : c.List(filter))
                out.push_back("list " + filter + ": " + e.path + " " + e.title + " " + e.address);
        for (const std::string query :
             {"harbour", "quay OR pier", "qu*", "harbour -dawn", "\"harbour pier\"", "listed"}) {
            // The limit of 1 sets the total apart from the hits returned: "harbour" has to give "2
            // 2", the total and CountHits, although one hit is asked for.
            const SearchResults r = c.SearchCounted(query, 1);
            out.push_back(query + ": " + std::to_string(r.total) + " " +
                          std::to_string(c.CountHits(query)));
            for (const SearchHit& h : c.Search(query))
                out.push_back(query + ": " + h.entry.title + " " +
                              ShowSnippet(h.snippet, "[", "]"));
        }
        const auto found = c.Find("http://a.com/q.html");
        out.push_back("find " + (found ? found->path : std::string("none")));
        return out;
    };
    // readOnly is the path to protect. With the file alone SQLite can still make its side files in
    // the directory; with the whole archive it cannot.
    struct Case {
        const char* name;
        std::string readOnly;
    } cases[] = {{"the file read-only", file}, {"the archive on read-only media", root}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The round before ended with the catalogue carried over, so each round starts again from
        // a file of version 1.
        std::filesystem::remove(file);
        test::PutFile(root + "A.COM/P.html", Page("Pier", "<p>the harbour pier at dawn</p>"));
        test::PutFile(root + "A.COM/Q.html", Page("Quay", "<p>a quiet quay by the harbour</p>"));
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, R"(PRAGMA journal_mode=WAL;
CREATE TABLE pages(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, address TEXT NOT NULL,
  title TEXT NOT NULL, site TEXT NOT NULL, archived INTEGER NOT NULL, size INTEGER NOT NULL);
CREATE INDEX pages_by_site ON pages(site, archived);
CREATE INDEX pages_by_address ON pages(address, archived);
CREATE VIRTUAL TABLE pages_text USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO pages VALUES(1, 'A.COM/P.html', 'http://a.com/p.html', 'Pier', 'A.COM', 5, 9);
INSERT INTO pages VALUES(2, 'A.COM/Q.html', 'http://a.com/q.html', 'Quay', 'A.COM', 6, 9);
INSERT INTO pages_text(rowid, title, body) VALUES(1, 'Pier', 'the harbour pier at dawn');
INSERT INTO pages_text(rowid, title, body) VALUES(2, 'Quay', 'a quiet quay by the harbour');
INSERT INTO pages_text(rowid, title, body) VALUES(3, 'Gone', 'a page no longer listed');
INSERT INTO meta VALUES('rebuilt', '1');
PRAGMA user_version=1;)",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            // Closing the last connection moves the log into the main file and deletes it, so the
            // bytes read next are the whole database.
            sqlite3_close(db);
        }
        const std::string before = test::GetFile(file);
        std::vector<std::string> asItIs;
        {
            // Declared before the catalogue and so destroyed after it: a mount cannot be taken
            // away while a file on it is open. The end of the block makes the path writable again
            // for the checks that follow. A skip leaves the whole test, not just this round.
            ReadOnly ro;
            if (!ro.Make(k.readOnly)) GTEST_SKIP() << "cannot make " << k.readOnly << " read-only";
            ArchiveCatalogue c(root, 50);
            EXPECT_EQ(c.TakeNote(), "");
            EXPECT_FALSE(c.NeedsRebuild());
            asItIs = view(c);
            // writes fail as on any catalogue that cannot be written
            const CatalogueEntry again{"http://a.com/p.html", "", "A.COM", "A.COM/P.html", 7, 9};
            for (const std::function<void()>& write :
                 {std::function<void()>([&] { c.Record(again); }),
                  std::function<void()>([&] { c.Remove("A.COM/Q.html"); }),
                  std::function<void()>([&] { c.Reindex(); })}) {
                // EXPECT_THROW does not look at the message, and the message has to name the cause
                // in SQLite's word, "readonly". Getting past write() is the failure.
                try {
                    write();
                    ADD_FAILURE() << "written";
                } catch (const std::runtime_error& e) {
                    EXPECT_NE(std::string(e.what()).find("readonly"), std::string::npos)
                        << e.what();
                }
            }
            // The failed writes must leave no trace in what is read. Had P been recorded at time
            // 7, it would now be listed before Q, which has 6; had the removal gone through, the
            // count would be 1.
            EXPECT_EQ(view(c), asItIs);
            EXPECT_EQ(number("PRAGMA user_version", true), 1);
        }
        EXPECT_EQ(test::GetFile(file), before);
        EXPECT_FALSE(test::Exists(file + ".foreign"));
        // writable again: carried over at the next opening, alike to read
        ArchiveCatalogue c(root);
        EXPECT_EQ(number("PRAGMA user_version"), ArchiveCatalogue::kSchemaVersion);
        EXPECT_EQ(view(c), asItIs);
        // The comparison of the two views would also pass if both were wrong alike, so some lines
        // are fixed here. "harbour -dawn" leaves Quay, as P.html holds "dawn", and "listed: 0 0"
        // shows that the text row without a page is not counted in the earlier form either.
        const std::vector<std::string> some = {
            "count 2",      "list quay: A.COM/Q.html Quay http://a.com/q.html",
            "harbour: 2 2", "harbour -dawn: Quay a quiet quay by the [harbour]",
            "listed: 0 0",  "find A.COM/Q.html"};
        for (const std::string& line : some)
            EXPECT_NE(std::find(asItIs.begin(), asItIs.end(), line), asItIs.end()) << line;
    }
}

// A page recorded again is found by its new words only, also before the
// rebuild that drops its old ones.
TEST_F(Catalogue, APageRecordedAgainIsFoundByItsNewWords) {
    ArchiveCatalogue c(root);
    Save(c, "A.COM/P.html", "http://a.com/p.html", "Pier", "<p>harbour at dawn</p>");
    Save(c, "A.COM/Q.html", "http://a.com/q.html", "Quay", "<p>harbour at noon</p>");
    // With the first save this makes four recordings of one page. The words of the first three are
    // out of date, and neither the hits nor the total may show them.
    for (int round = 0; round < 3; ++round)
        Save(c, "A.COM/P.html", "http://a.com/p.html", "Pier",
             "<p>lighthouse " + std::to_string(round) + "</p>");
    EXPECT_EQ(Titles(c.Search("harbour")), std::vector<std::string>{"Quay"});
    EXPECT_EQ(c.SearchCounted("harbour").total, 1u);
    EXPECT_EQ(Titles(c.Search("lighthouse")), std::vector<std::string>{"Pier"});
    EXPECT_TRUE(c.Search("dawn").empty());
    // Remove takes the page out of the catalogue and leaves its file alone, which is why the
    // reindex brings it back.
    c.Remove("A.COM/Q.html");
    EXPECT_TRUE(c.Search("harbour").empty());
    EXPECT_EQ(c.Reindex(), 2u);  // Q's copy is still on disk
    EXPECT_EQ(Titles(c.Search("harbour")), std::vector<std::string>{"Quay"});
    EXPECT_EQ(c.SearchCounted("lighthouse OR harbour").total, 2u);

    // the rows left behind by pages recorded again call for a rebuild once
    // they are many, and the rebuild drops them
    const CatalogueEntry again{"http://a.com/p.html", "", "A.COM", "A.COM/P.html", 1, 1};
    // Each round leaves another outdated row behind, though the page does not change. The checks
    // open the catalogue afresh and so go by what the file says. The last one must count P once,
    // not once for each old row.
    for (int k = 0; k < 1001; ++k) c.Record(again);
    EXPECT_TRUE(ArchiveCatalogue(root).NeedsRebuild());
    ArchiveCatalogue(root).Reindex();
    EXPECT_FALSE(ArchiveCatalogue(root).NeedsRebuild());
    EXPECT_EQ(ArchiveCatalogue(root).SearchCounted("lighthouse").total, 1u);
}

// A page's text indexed ahead from a copy of it is taken by the page's entry
// when the offline copy holds the same text, and taken out of the index
// again when it does not or no entry comes; it is no page of its own meanwhile.
TEST_F(Catalogue, AStagedTextIsTakenByItsEntryOrTakenOutAgain) {
    // Looks into the tables through a connection of its own, since searches hide staged and
    // outdated rows. It gives -1 if there is no row to read.
    auto count = [&](const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open((root + ArchiveCatalogue::kFileName).c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        const std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    auto orphans = [&] {
        // Without the key max gives NULL, which is turned into 0, so a catalogue that never had an
        // orphan reads as having none.
        return count("SELECT ifnull(max(CAST(value AS INTEGER)), 0) FROM meta WHERE key='orphans'");
    };
    auto rows = [&] { return count("SELECT count(*) FROM pages_text_rows"); };
    ArchiveCatalogue c(root);

    ASSERT_TRUE(c.Stage("", HtmlTags(Page("Pier", "<p>harbour at dawn</p>"))));
    EXPECT_EQ(c.SearchCounted("harbour").total, 0u);
    EXPECT_TRUE(c.Search("harbour").empty());
    Save(c, "A.COM/P.html", "http://a.com/p.html", "Pier", "<p>harbour at dawn</p>");
    EXPECT_EQ(Titles(c.Search("harbour")), std::vector<std::string>{"Pier"});
    EXPECT_EQ(c.SearchCounted("harbour").total, 1u);
    // Title and text were the same as staged, so the entry took over the staged row. Had it been
    // given a row of its own and the staged one left, there would be two rows or an orphan here.
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(rows(), 1);

    // the offline copy's text is another: the staged words go
    ASSERT_TRUE(c.Stage("", HtmlTags(Page("Quay", "<p>ferry crossing</p>"))));
    // Staged and saved text share the title and "ferry" and differ in one word, which is enough
    // for the staged row not to be used.
    Save(c, "A.COM/Q.html", "http://a.com/q.html", "Quay", "<p>ferry timetable</p>");
    EXPECT_EQ(c.SearchCounted("crossing").total, 0u);
    EXPECT_EQ(Titles(c.Search("timetable")), std::vector<std::string>{"Quay"});
    // a title of its own is part of what must be the same
    ASSERT_TRUE(c.Stage("Own title", HtmlTags(Page("Pier", "<p>harbour at dawn</p>"))));
    // The entry has no title, so the page's "Pier" is set against the staged "Own title" and they
    // differ. P gets a new row in the usual way and its former one becomes the orphan; the two
    // rows counted are those of P and Q.
    Save(c, "A.COM/P.html", "http://a.com/p.html", "Pier", "<p>harbour at dawn</p>");
    EXPECT_EQ(c.SearchCounted("own").total, 0u);
    EXPECT_EQ(orphans(), 1);  // the page's first row, recorded again
    EXPECT_EQ(rows(), 2);

    // staged, and nothing recorded before the catalogue closes
    {
        // A second catalogue on the same file, so that c can look on both while the text is staged
        // and after the other has closed.
        ArchiveCatalogue other(root);
        ASSERT_TRUE(other.Stage("", HtmlTags(Page("X", "<p>lantern</p>"))));
        EXPECT_EQ(c.SearchCounted("lantern").total, 0u);
    }
    EXPECT_EQ(c.SearchCounted("lantern").total, 0u);
    // Asks the index itself, since the catalogue would also give 0 if the words were still there
    // and merely hidden. The orphan count has not grown either, so the text was taken out at once
    // and not left for a rebuild.
    EXPECT_EQ(count("SELECT count(*) FROM pages_text_index WHERE pages_text_index MATCH 'lantern'"),
              0);
    EXPECT_EQ(orphans(), 1);
    EXPECT_EQ(rows(), 2);
}

// "50 of 121": the hits shown, and how many pages hold the words.
TEST_F(Catalogue, ASearchCutShortSaysHowManyItFound) {
    ArchiveCatalogue c(root);
    // Pages 0, 3, 6 and 9 get "ferry" and the other eight "quay", which gives the totals of 12, 4
    // and 8 in the table.
    for (int k = 0; k < 12; ++k)
        Save(c, "A.COM/P" + std::to_string(k) + ".html",
             "http://a.com/p" + std::to_string(k) + ".html", "P" + std::to_string(k),
             "<p>harbour " + std::string(k % 3 == 0 ? "ferry" : "quay") + "</p>");
    // The limit cuts the hits and leaves the total as it is: "ferry" with a limit of 1 shows one
    // of 4. A limit of 0 is the exception, giving a total of 0 as well.
    struct Case {
        const char* query;
        int limit;
        std::size_t shown, total;
    } cases[] = {
        {"harbour", 5, 5, 12}, {"harbour", 50, 12, 12}, {"harbour -ferry", 3, 3, 8},
        {"ferry", 4, 4, 4},    {"ferry", 1, 1, 4},      {"nowhere", 5, 0, 0},
        {"harbour", 0, 0, 0},
    };
    for (const Case& k : cases) {
        const SearchResults r = c.SearchCounted(k.query, k.limit);
        EXPECT_EQ(r.hits.size(), k.shown) << k.query << " " << k.limit;
        EXPECT_EQ(r.total, k.total) << k.query << " " << k.limit;
        for (const SearchHit& h : r.hits) EXPECT_NE(h.snippet.find(kHitStart), std::string::npos);
    }
    EXPECT_EQ(c.CountHits("quay"), 8u);

    // a long list: each hit its snippet, past the first batch of copies read too
    for (int k = 12; k < 150; ++k)
        Save(c, "A.COM/P" + std::to_string(k) + ".html",
             "http://a.com/p" + std::to_string(k) + ".html", "P" + std::to_string(k),
             "<p>harbour number " + std::to_string(k) + "</p>");
    const SearchResults all = c.SearchCounted("harbour", 1000);
    ASSERT_EQ(all.hits.size(), 150u);
    EXPECT_EQ(all.total, 150u);
    // The 12 pages from before and the 138 new ones begin with "harbour", so each snippet has to
    // begin with the marked word. The path in the message tells which copy was not read as it
    // should be.
    for (const SearchHit& h : all.hits)
        EXPECT_EQ(ShowSnippet(h.snippet, "[", "]").rfind("[harbour] ", 0), 0u) << h.entry.path;
}

}  // namespace
}  // namespace vorlan
