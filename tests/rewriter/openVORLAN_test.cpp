/*
 * Tests the rewrite that turns a browser's saved copy, P.htm beside its P_files folder, into an
 * offline page P.html inside a site archive. One group runs on a full sample story and compares
 * the result with a golden page; the other builds tiny archives, often with a fake document, to
 * pin down one rule at a time. Along the way the tests check what openVORLAN leaves besides the
 * page: shared images and scripts, the title, the tree depth, errors passed to LoadError, and the
 * returned page links, whose list ends in an empty string. Downloads go to a local HTTP server
 * acting as proxy.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "platform/files/Module1.h"
#include "platform/html/cParsedDocument.h"
#include "rewriter/cVORLAN.h"
#include "tests/support/FakeDocument.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::GetFile;
using test::Names;
using test::PutFile;
using test::TempDir;

const std::string kFixtures = VORLAN_SOURCE_DIR "/tests/rewriter/fixtures/";

// Replaces the temporary root by a fixed mark so the golden page is the same on each run. The
// search goes on from the replaced spot and ends because the mark doesn't contain the root; root
// must not be empty, or the loop would match forever.
std::string Masked(std::string text, const std::string& root) {
    for (auto p = text.find(root); p != std::string::npos; p = text.find(root, p))
        text.replace(p, root.size(), "@ROOT@/");
    return text;
}

// An archive laid out as the locator leaves it, with the engine's saved copy
// of the sample story in its page folder.
class SavedStory : public ::testing::Test {
  protected:
    // The images and scripts folders exist before the rewrite, in lower case, so a test can tell
    // whether it reuses them. The golden page lies among the fixtures and is removed from the
    // copy, which leaves the folder as a save would.
    SavedStory() {
        fs::create_directories(site + "/images");
        fs::create_directories(site + "/scripts");
        fs::create_directories(folder);
        fs::copy(kFixtures + "story", folder, fs::copy_options::recursive);
        fs::remove(folder + "/STORY.offline.html");
    }
    // The filter is a global, so it is put back here even when a test stops early; otherwise the
    // next test would lose its scripts too.
    ~SavedStory() override { RemoveScriptsFilter = 0; }

    // Loads the saved copy afresh, so changes a test makes to STORY.htm have to come before this
    // call. The document stays in the fixture because tests look at its title after the rewrite,
    // and errors are collected rather than shown.
    std::vector<std::string> Rewrite(const std::string& page = "STORY") {
        doc = std::make_unique<cParsedDocument>(cParsedDocument::FromFile(folder + "/STORY.htm"));
        r.LoadError = [this](const std::string& m) { errors.push_back(m); };
        return r.openVORLAN(doc.get(), "HTTP://WWW.", "EXAMPLE.COM", site, folder, page);
    }

    TempDir t;
    std::string root = t / "ARC";
    std::string site = root + "/EXAMPLE.COM";
    std::string folder = site + "/NEWS/2004";
    std::unique_ptr<cParsedDocument> doc;
    cVORLAN r;
    std::vector<std::string> errors;
};

TEST_F(SavedStory, OfflineCopyMatchesGoldenPage) {
    std::vector<std::string> links = Rewrite();
    EXPECT_TRUE(errors.empty());
    const std::string offline = GetFile(folder + "/STORY.html");
    const std::string golden = kFixtures + "story/STORY.offline.html";
    // With the variable set, the golden page is written from the present output first, so the
    // comparison below can't fail on that run. The difference then has to be judged by eye.
    if (std::getenv("VORLAN_UPDATE_GOLDEN")) PutFile(golden, Masked(offline, root + "/"));
    EXPECT_EQ(Masked(offline, root + "/"), GetFile(golden));

    EXPECT_EQ(links,
              (std::vector<std::string>{"http://www.example.com/index.html",
                                        "http://www.example.com/sports/football/2004/match.html",
                                        "http://www.example.com/news/2004/index.html", ""}));
    // The site folder counts as one level, and NEWS and 2004 add two.
    EXPECT_EQ(r.TreeDepth, 3);
    EXPECT_EQ(doc->title(), "STORY");
    // The saved STORY_files folder is emptied into the shared ones by name. site.js is expected in
    // images as well as in scripts.
    EXPECT_EQ(Names(site + "/images"), (std::set<std::string>{"chart.png", "logo.gif", "photo.jpeg",
                                                              "site.css", "site.js"}));
    EXPECT_EQ(Names(site + "/scripts"), std::set<std::string>{"site.js"});
    EXPECT_FALSE(Exists(site + "/IMAGES"));  // the locator's folder, whatever the case
}

TEST_F(SavedStory, OfflineCopyReferencesTheArchive) {
    Rewrite();
    const std::string offline = GetFile(folder + "/STORY.html");
    const std::string saved = GetFile(folder + "/STORY.htm");
    std::vector<std::string> in = SplitLines(saved), out = SplitLines(offline);
    ASSERT_EQ(out.size(), in.size() + 1);  // the page end's line gains a CR LF
    EXPECT_EQ(out[1], "<!-- saved from url=(1) -->");
    // The BASE comes right after the head tag, ahead of any reference, because it makes the
    // relative addresses below resolve from the site folder and not from NEWS/2004.
    EXPECT_NE(out[2].find("<head><BASE href=\"" + site + "/\"><meta"), std::string::npos) << out[2];
    EXPECT_NE(offline.find("<img src=\"./.\\IMAGES\\photo.jpeg\""), std::string::npos);
    EXPECT_NE(offline.find("<script src=\"./scripts\\site.js\"></script>"), std::string::npos);
    EXPECT_NE(offline.find("<link rel=\"stylesheet\" href=\"./.\\IMAGES\\site.css\">"),
              std::string::npos);
    // This link loses its href but keeps its text.
    EXPECT_NE(offline.find("<a >Search for \"bridge\"</a>"), std::string::npos);
    // A link to a page of the same site becomes a path below the BASE, whether or not that page
    // has been archived.
    EXPECT_NE(offline.find("<a href=\"sports/football/2004/match.html\">"), std::string::npos);
    EXPECT_EQ(offline.find("http://www.example.com/"), std::string::npos);
    EXPECT_EQ(offline.find("STORY_files"), std::string::npos);
    // every piece of page text, inline scripts included, is still there
    for (const char* text : {"After three years of debate", "Work is to start in the spring",
                             "var votes = {yes: 31, no: 9};", "window.courierSection = \"news\";",
                             "By our city reporter"})
        EXPECT_NE(offline.find(text), std::string::npos) << text;
    // and every resource the copy names exists in the archive
    for (const char* file : {"images/photo.jpeg", "images/chart.png", "images/logo.gif",
                             "images/site.css", "scripts/site.js"})
        EXPECT_TRUE(Exists(site + "/" + file)) << file;
}

// The saved copy is read once: the rewrite takes the bytes its document was
// read from; a document read from another file leaves the copy to be read.
TEST_F(SavedStory, TheSavedCopyIsTheDocumentsOwnBytes) {
    // The file is overwritten after the document was read. If the rewrite opened it again, the new
    // text would show up in the offline page.
    const std::string story = GetFile(folder + "/STORY.htm");
    doc = std::make_unique<cParsedDocument>(cParsedDocument::FromFile(folder + "/STORY.htm"));
    PutFile(folder + "/STORY.htm", "<html><body>written since</body></html>");
    r.openVORLAN(doc.get(), "HTTP://WWW.", "EXAMPLE.COM", site, folder, "STORY");
    std::string offline = GetFile(folder + "/STORY.html");
    EXPECT_NE(offline.find("After three years of debate"), std::string::npos);
    EXPECT_EQ(offline.find("written since"), std::string::npos);

    // Now the document has the story's text but comes from another path, so the file in the page
    // folder, with the newer text, has to win.
    PutFile(t / "elsewhere.htm", story);
    doc = std::make_unique<cParsedDocument>(cParsedDocument::FromFile(t / "elsewhere.htm"));
    r.openVORLAN(doc.get(), "HTTP://WWW.", "EXAMPLE.COM", site, folder, "STORY");
    offline = GetFile(folder + "/STORY.html");
    EXPECT_NE(offline.find("written since"), std::string::npos);
    EXPECT_EQ(offline.find("After three years of debate"), std::string::npos);
}

TEST_F(SavedStory, RemovedScriptsLeaveTextAndCutAfterPageEnd) {
    PutFile(folder + "/STORY.htm",
            GetFile(folder + "/STORY.htm") + "\r\n<p>after the end</p>\r\n<p>more</p>\r\n");
    // Switches script removal on. It must be set before the rewrite reads it.
    RemoveScriptsFilter = -1;
    Rewrite();
    const std::string offline = GetFile(folder + "/STORY.html");
    EXPECT_EQ(ToLowerAscii(offline).find("<script"), std::string::npos);
    EXPECT_EQ(offline.find("var votes"), std::string::npos);
    EXPECT_NE(offline.find("After three years of debate"), std::string::npos);
    EXPECT_EQ(offline.find("after the end"), std::string::npos);
    // the page end line with its own CR LF, the two emptied lines, the last one
    const std::string tail = "</body></html>\r\n\r\n\r\n\r\n";
    // Four pieces, the page end and three lines with nothing left in them, are joined by three CR
    // LF, and the page end adds one of its own: four in a row. Text after the page end is cut, its
    // line breaks are not.
    EXPECT_EQ(offline.substr(offline.size() - tail.size()), tail);
}

TEST_F(SavedStory, OfflineCopyCarriesThePagesOwnTitle) {
    // The literal is split after \x9C because the letters b and e are hex digits and would
    // otherwise be read as part of the escape.
    r.OwnTitle =
        "Bridge & harbour <b> \xC3\x9C"
        "ber caf\xC3\xA9 \xE6\xB8\xAF \xF0\x9F\x8C\x89";
    Rewrite();
    const std::string offline = GetFile(folder + "/STORY.html");
    // Markup characters become named entities, and characters beyond ASCII numeric ones by code
    // point: C3 9C is U+00DC, so 220. The last character takes four bytes in UTF-8 and still gives
    // one number, 127753, not a pair of surrogates.
    EXPECT_NE(offline.find("<title>Bridge &amp; harbour &lt;b&gt; &#220;ber caf&#233; &#28207; "
                           "&#127753;</title>"),
              std::string::npos)
        << offline.substr(offline.find("<title>"), 120);
    EXPECT_EQ(GetFile(folder + "/STORY.htm").find("Bridge"), std::string::npos);  // online as saved
    // Parsing the page again must give back the same UTF-8 text, so the escaping loses nothing.
    EXPECT_EQ(cParsedDocument(offline, "file:///x").title(), r.OwnTitle);
}

TEST_F(SavedStory, MissingSavedCopyRaisesLoadErrorAndKeepsOlderOfflineCopy) {
    PutFile(folder + "/STORY.html", "older offline copy");
    fs::remove(folder + "/STORY.htm");
    // A fake stands in for the document, since there is no saved file left to parse.
    test::FakeDocument fake;
    r.LoadError = [this](const std::string& m) { errors.push_back(m); };
    auto links = r.openVORLAN(&fake, "HTTP://WWW.", "EXAMPLE.COM", site, folder, "STORY");
    // A failed rewrite returns just the closing empty string, so callers can treat it like a page
    // without links.
    EXPECT_EQ(links, std::vector<std::string>{""});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error reading:" + folder + "/STORY.htm\r\nTry reloading the page.");
    EXPECT_EQ(GetFile(folder + "/STORY.html"), "older offline copy");
}

TEST_F(SavedStory, UnwritableOfflineCopyIsReportedNotThrown) {
    fs::create_directories(folder + "/STORY.html");  // a folder in the way
    auto links = Rewrite();
    // The sample story has three page links, as the golden test shows, yet none is returned once
    // the write fails.
    EXPECT_EQ(links, std::vector<std::string>{""});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(folder + "/STORY.html"), std::string::npos);
}

// Each row gives a page name, the file it is read from, the file written, the titles set in order
// and the depth. An empty name is set as title first and then replaced by "index". "indexes" reads
// index.htm but is written under its own name, while "myindex" reads and writes its own.
TEST(openVORLAN, PageNamesAndTreeDepth) {
    struct C {
        const char* page;
        const char* savedAs;
        const char* written;
        std::vector<std::string> titles;
        const char* sub;  // page folder below the site folder
        int depth;
    } cases[] = {
        {"Index", "Index.htm", "Index.html", {"Index"}, "", 1},
        {"", "index.htm", "index.html", {"", "index"}, "A", 2},
        {"indexes", "index.htm", "indexes.html", {"indexes"}, "A/B", 3},
        {"myindex", "myindex.htm", "myindex.html", {"myindex"}, "A/B/C", 4},
        {"P", "P.htm", "P.html", {"P"}, "A", 2},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.page);
        TempDir t;
        const std::string site = t / "ARC/EXAMPLE.COM";
        const std::string folder = *c.sub ? site + "/" + c.sub : site;
        // Three lines without a page end: enough to have the second replaced by the mark, while no
        // CR LF is added.
        PutFile(folder + "/" + c.savedAs, "l0\r\nl1\r\n<p>x</p>");
        test::FakeDocument doc;
        cVORLAN r;
        auto links = r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, folder, c.page);
        EXPECT_EQ(doc.titleWrites, c.titles);
        EXPECT_EQ(GetFile(folder + "/" + c.written),
                  "l0\r\n<!-- saved from url=(1) -->\r\n<p>x</p>");
        EXPECT_EQ(r.TreeDepth, c.depth);
        // The static function must reach the same depth without a rewrite. The site folder itself
        // is 1 and A/B/C below it is 4.
        EXPECT_EQ(cVORLAN::TreeDepthOf("EXAMPLE.COM", site, folder), c.depth);
        EXPECT_EQ(links, std::vector<std::string>{""});
    }
}

// The depth an index made beside the rewrite reads is the rewrite's own,
// also for a page folder outside the site folder it was given.
TEST(openVORLAN, TheTreeDepthIsKnownBeforeTheRewrite) {
    struct C {
        const char* site;    // below the temporary folder; "" for none
        const char* folder;  // likewise
        const char* netRoot;
    } cases[] = {
        {"ARC/EXAMPLE.COM", "ARC/EXAMPLE.COM/A/B", "EXAMPLE.COM"},
        {"ARC/EXAMPLE.COM", "ARC/EXAMPLE.COM", "EXAMPLE.COM"},
        {"ARC/EXAMPLE.COM", "COPY/example.com/a/b", "EXAMPLE.COM"},
        {"ARC/EXAMPLE.COM", "COPY/example.com", "Example.Com"},
        {"", "COPY/example.com/a", "EXAMPLE.COM"},
        {"ARC/EXAMPLE.COM", "COPY/elsewhere/a/b", "EXAMPLE.COM"},
        {"ARC/EXAMPLE.COMX", "ARC/EXAMPLE.COM/A", "EXAMPLE.COM"},
    };
    // The rows cover a folder inside the site, copies elsewhere that contain the site's name in
    // another letter case, no site folder at all, a path without the name, and a site folder whose
    // name merely begins with it. No depth is written down here; the two ways of finding it just
    // have to agree.
    for (const C& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + c.folder);
        TempDir t;
        const std::string site = *c.site ? t / c.site : "";
        const std::string folder = t / c.folder;
        PutFile(folder + "/P.htm", "l0\r\nl1\r\n<p>x</p>");
        test::FakeDocument doc;
        cVORLAN r;
        r.openVORLAN(&doc, "HTTP://WWW.", c.netRoot, site, folder, "P");
        EXPECT_EQ(cVORLAN::TreeDepthOf(c.netRoot, site, folder), r.TreeDepth);
    }
}

TEST(openVORLAN, ShortSavedTextIsWrittenAsItIs) {
    TempDir t;
    const std::string site = t / "ARC/EXAMPLE.COM";
    PutFile(site + "/P.htm", "one line only");
    test::FakeDocument doc;
    cVORLAN r;
    r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, site, "P");
    // There is no second line to carry the saved-from mark, so none is added.
    EXPECT_EQ(GetFile(site + "/P.html"), "one line only");
}

TEST(openVORLAN, CollectsSiteHtmlLinksOnceInDocumentOrder) {
    TempDir t;
    const std::string site = t / "ARC/EXAMPLE.COM";
    PutFile(site + "/P.htm", "a\r\nb\r\nc");
    test::FakeDocument doc;
    // Eleven links leave five. b.htm, c.html#top and C.HTML don't end in ".html" exactly,
    // example.org is another site, and repeats of a.html and d.html are dropped. Repeats are found
    // by comparing whole addresses: a search in the joined text would take d.html for known, since
    // it lies inside the address before it.
    doc.linkList = {"http://www.example.com/a.html", "http://www.example.com/a.html",
                    "http://www.example.com/b.htm", "http://www.example.com/c.html#top",
                    "http://www.example.com/C.HTML", "http://www.example.org/x.html",
                    "http://www.example.com/aa.html", "http://www.example.com/b.html",
                    // a page whose address lies inside an earlier one is a page all the same
                    "http://www.example.com/x/http://www.example.com/d.html",
                    "http://www.example.com/d.html", "http://www.example.com/d.html"};
    cVORLAN r;
    auto links = r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, site, "P");
    EXPECT_EQ(links, (std::vector<std::string>{
                         "http://www.example.com/a.html", "http://www.example.com/aa.html",
                         "http://www.example.com/b.html",
                         "http://www.example.com/x/http://www.example.com/d.html",
                         "http://www.example.com/d.html", ""}));
    // as an index made beside the rewrite finds them, in any letter case of the host
    EXPECT_EQ(cVORLAN::PageLinksOf(doc.links(), "EXAMPLE.COM"), links);
    EXPECT_EQ(cVORLAN::PageLinksOf(doc.links(), "example.com"), links);
}

TEST(openVORLAN, SubfolderImagesGoToSharedFolderOfTheSameName) {
    TempDir t;
    const std::string site = t / "ARC/EXAMPLE.COM";
    fs::create_directories(site + "/images/Pics");
    PutFile(site + "/P.htm", "a\r\nb\r\nc");
    // The save has "pics" where the archive has "Pics". A second folder differing in case alone
    // would break the copy on systems that ignore case, so the files join the existing one and
    // old.gif stays.
    PutFile(site + "/P_files/pics/x.gif", "x");
    PutFile(site + "/images/Pics/old.gif", "old");
    test::FakeDocument doc;
    cVORLAN r;
    r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, site, "P");
    EXPECT_EQ(Names(site + "/images"), std::set<std::string>{"Pics"});
    EXPECT_EQ(Names(site + "/images/Pics"), (std::set<std::string>{"old.gif", "x.gif"}));
}

// The engine comments out the page's own BASE: what the save left online
// still resolves against it, not against the page's address.
TEST(openVORLAN, ResourcesResolveAgainstThePagesOwnBase) {
    TempDir t;
    const std::string site = t / "ARC/EXAMPLE.COM";
    const std::string folder = site + "/NEWS";
    PutFile(folder + "/P.htm",
            "<!DOCTYPE html>\r\n<!-- saved from url=(0038)http://www.example.com/news/p.html "
            "-->\r\n<html><head><!--<base href=\"http://www.example.com/assets/\">--><base "
            "href=\".\"><link rel=\"icon\" href=\"logo.png\"></head>\r\n<body>text</body></html>");
    test::HttpServer proxy;
    std::mutex m;
    std::vector<std::string> asked;
    // The handler runs on a thread of the server, hence the lock around the list.
    proxy.server().Get(".*", [&](const httplib::Request& q, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(m);
        asked.push_back(q.target);
        res.set_content("icon bytes", "image/png");
    });
    UrlCache cache(t / "cache.sqlite3");
    // The rewrite gets a factory for its downloader, which sends requests through the local
    // server. The lambda holds references to cache and proxy, so both are declared before r and
    // outlive it.
    cVORLAN r([&] {
        return std::make_unique<cReadCacheFile>(&cache,
                                                "http://127.0.0.1:" + std::to_string(proxy.port()));
    });
    r.PageAddress = "http://www.example.com/news/p.html";
    cParsedDocument doc = cParsedDocument::FromFile(folder + "/P.htm");
    r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, folder, "P");
    // logo.png resolves to /assets/ from the commented-out BASE. Taken from the page's address it
    // would be /news/logo.png, and the "." in the active BASE would lead to the local folder. One
    // request is expected, no second try elsewhere.
    EXPECT_EQ(asked, std::vector<std::string>{"http://www.example.com/assets/logo.png"});
    EXPECT_EQ(GetFile(site + "/images/logo.png"), "icon bytes");
    // The new path has no "../" although the page lies in NEWS, since it is read from the BASE at
    // the site folder.
    EXPECT_NE(GetFile(folder + "/P.html").find("<link rel=\"icon\" href=\"images/logo.png\">"),
              std::string::npos)
        << GetFile(folder + "/P.html");
}

TEST(openVORLAN, CachedAppletsLandInSiteFolderAndNeverOutside) {
    TempDir t;
    const std::string site = t / "ARC/EXAMPLE.COM";
    PutFile(site + "/P.htm", "a\r\nb\r\n<applet code=Clock.class></applet>");
    PutFile(site + "/Kept.class", "already archived");
    test::HttpServer proxy;
    proxy.server().Get(".*", [](const httplib::Request& q, httplib::Response& res) {
        res.set_content("class bytes of " + q.target, "application/java-vm");
    });
    UrlCache cache(t / "cache.sqlite3");
    // Besides the plain Clock.class, the cache lists a class already archived, a name that is just
    // "..", one with backslashes, an address ending in a slash and one of another host. Taken as a
    // path from the site folder, a\..\..\..\evil.class would go into a, back out, up to ARC and
    // land in the temporary folder.
    cache.Record({"http://www.example.com/applets/Clock.class",
                  "http://www.example.com/other/Kept.class", "http://www.example.com/applets/..",
                  "http://www.example.com/applets/a\\..\\..\\..\\evil.class",
                  "http://www.example.com/classes/", "http://www.example.org/Other.class"});
    test::FakeDocument doc;
    // The fake document doesn't parse the page, so its applet count is set by hand.
    doc.counts["applet"] = 1;
    cVORLAN r([&] {
        return std::make_unique<cReadCacheFile>(&cache,
                                                "http://127.0.0.1:" + std::to_string(proxy.port()));
    });
    r.openVORLAN(&doc, "HTTP://WWW.", "EXAMPLE.COM", site, site, "P");
    EXPECT_EQ(GetFile(site + "/Clock.class"),
              "class bytes of http://www.example.com/applets/Clock.class");
    // A class that is already in the archive keeps its bytes and is not replaced by the downloaded
    // ones.
    EXPECT_EQ(GetFile(site + "/Kept.class"), "already archived");
    // Comparing the full listing also shows that the refused names left no file under some altered
    // name.
    EXPECT_EQ(Names(site), (std::set<std::string>{"Clock.class", "Kept.class", "P.htm", "P.html"}));
    std::set<std::string> beside = Names(t.path());
    beside.erase("cache.sqlite3-wal");  // the open cache's own log
    beside.erase("cache.sqlite3-shm");
    // evil.class would appear at this level, next to ARC. The two cache logs may or may not exist
    // while the database is open, and erasing an absent name does nothing.
    EXPECT_EQ(beside, (std::set<std::string>{"ARC", "cache.sqlite3"}));
}

}  // namespace
}  // namespace vorlan
