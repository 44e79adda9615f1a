#include "rewriter/ResourceGatherer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/files/Module1.h"
#include "rewriter/SharedFolder.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using test::GetFile;
using test::Names;
using test::PutFile;

// A network of a few addresses; every read is counted.
class Gathering : public ::testing::Test {
  protected:
    Gathering()
        : g([this](const std::string& url) -> std::optional<std::string> {
              asked.push_back(url);
              auto it = web.find(url);
              if (it == web.end()) return std::nullopt;
              return it->second;
          }) {
        CreateFolder(t / "images");
        CreateFolder(t / "PAGE_files");
        page = {"http://www.example.com/news/story.html",
                t / "images/",
                t / "PAGE_files/",
                "PAGE_files/",
                {"http://cdn.example.com/css/site.css"},
                {}};
    }
    std::string Page(const std::string& html) {
        std::map<std::string, std::string> sheets;
        std::string out = g.GatherPage(html, page, sheets);
        savedSheets = sheets;
        return out;
    }

    test::TempDir t;
    std::map<std::string, std::string> web{
        {"http://www.example.com/img/bg.png", "BG"},
        {"http://www.example.com/news/rel.png", "REL"},
        {"http://cdn.example.com/img/font.woff", "FONT"},
        {"http://cdn.example.com/css/more.css", "p { background: url(dot.gif) }"},
        {"http://cdn.example.com/css/dot.gif", "DOT"},
        {"http://www.example.com/img/a.png", "A"},
        {"http://www.example.com/img/b.png", "B"},
        {"http://www.example.com/favicon.ico", "ICO"},
        {"http://www.example.com/img/lazy.jpg", "LAZY"},
    };
    std::vector<std::string> asked;
    ResourceGatherer g;
    ResourceGatherer::Page page;
    std::map<std::string, std::string> savedSheets;
};

TEST_F(Gathering, StyleSheetReferencesInEveryForm) {
    struct C {
        const char* in;
        const char* out;
    } cases[] = {
        {"a{background:url(/img/bg.png)}", "a{background:url(\"images/bg.png\")}"},
        {"a{background:URL( '/img/bg.png' )}", "a{background:url(\"images/bg.png\")}"},
        {"a{background:url(\"rel.png\") no-repeat}",
         "a{background:url(\"images/rel.png\") no-repeat}"},
        {"@font-face{src:url(//cdn.example.com/img/font.woff) format('woff')}",
         "@font-face{src:url(\"images/font.woff\") format('woff')}"},
        // left as they were: inline data, a fragment, a comment, what cannot be read
        {"a{background:url(data:image/png;base64,AAAA)}",
         "a{background:url(data:image/png;base64,AAAA)}"},
        {"a{filter:url(#blur)}", "a{filter:url(#blur)}"},
        {"/* url(/img/bg.png) */", "/* url(/img/bg.png) */"},
        {"a{background:url(/img/missing.png)}", "a{background:url(/img/missing.png)}"},
        {"a{background:myurl(/img/bg.png)}", "a{background:myurl(/img/bg.png)}"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(g.GatherStyleSheet(c.in, page.base, "images/", t / "images/"), c.out);
    }
    EXPECT_EQ(GetFile(t / "images/bg.png"), "BG");
    EXPECT_EQ(Names(t / "images"), (std::set<std::string>{"bg.png", "rel.png", "font.woff"}));
    // an address read once serves every later page, a dead one is not asked again
    const std::size_t reads = asked.size();
    g.GatherStyleSheet("a{background:url(/img/bg.png)} b{background:url(/img/missing.png)}",
                       page.base, "images/", t / "images/");
    EXPECT_EQ(asked.size(), reads);
}

TEST_F(Gathering, ImportedSheetsAreGatheredWithTheirOwnReferences) {
    EXPECT_EQ(g.GatherStyleSheet("@import \"//cdn.example.com/css/more.css\";", page.base,
                                 "images/", t / "images/"),
              "@import url(\"images/more.css\");");
    // the imported sheet sits in the images folder: its files are named beside it
    EXPECT_EQ(GetFile(t / "images/more.css"), "p { background: url(\"dot.gif\") }");
    EXPECT_EQ(GetFile(t / "images/dot.gif"), "DOT");
}

TEST_F(Gathering, PageAttributesStyleElementsAndSavedSheets) {
    PutFile(t / "PAGE_files/site.css", "body{background:url(../img/font.woff)}");
    for (const char* saved : {"a.png", "c.png", "p.gif"})
        PutFile(t / ("PAGE_files/" + std::string(saved)), saved);
    const std::string out = Page(
        "<html><head><link rel=\"stylesheet\" href=\"./PAGE_files/site.css\">"
        "<link rel=\"shortcut icon\" href=\"http://www.example.com/favicon.ico\">"
        "<style>h1{background:url('/img/bg.png')}</style></head><body>"
        "<div style=\"background:url(&quot;/img/b.png&quot;)\">x</div>"
        "<img src=\"./PAGE_files/a.png\" srcset=\"/img/a.png 1x, /img/b.png 2x\">"
        "<img src=\"./PAGE_files/c.png\" srcset=\"/img/a.png 1x, /img/gone.png 2x\" alt=\"c\">"
        "<picture><source srcset=\"/img/gone.png\"><img src=\"x\"></picture>"
        "<img src=\"./PAGE_files/p.gif\" data-src=\"/img/lazy.jpg\">"
        "<p>url(/img/bg.png) is text</p></body></html>");
    for (const char* expected :
         {"<link rel=\"shortcut icon\" href=\"images/favicon.ico\">",
          "<style>h1{background:url(\"images/bg.png\")}</style>",
          "<div style=\"background:url(&quot;images/b.png&quot;)\">",
          "srcset=\"images/a.png 1x, images/b.png 2x\"",
          // a candidate that cannot be read drops the attribute: the saved src shows
          "<img src=\"./PAGE_files/c.png\" alt=\"c\">", "<source><img src=\"x\">",
          "data-src=\"images/lazy.jpg\"", "<p>url(/img/bg.png) is text</p>",
          "<link rel=\"stylesheet\" href=\"./PAGE_files/site.css\">"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    // the saved sheet resolves against its own address on the style host
    ASSERT_EQ(savedSheets.count("site.css"), 1u);
    EXPECT_EQ(savedSheets["site.css"], "body{background:url(\"font.woff\")}");
    EXPECT_EQ(GetFile(t / "PAGE_files/site.css"), "body{background:url(../img/font.woff)}");
    EXPECT_FALSE(test::Exists(t / "images/gone.png"));  // nothing empty written
}

// Reading several resources at once changes nothing of what is read, or of
// what the page becomes; the hook that sees the yields runs on the caller's
// thread alone.
TEST(ReadingAtOnce, ReadsWhatReadingInTurnReadsAndWritesTheSame) {
    std::map<std::string, std::string> web{
        {"http://www.example.com/favicon.ico", "ICO"},
        {"http://www.example.com/css/more.css", "p{background:url(dot.gif)}"},
        {"http://www.example.com/css/dot.gif", "DOT"},
        {"http://cdn.example.com/img/font.woff", "FONT"},
        {"http://www.example.com/img/after.png", "AFTER"}};
    std::string many = "<style>";
    for (int k = 0; k < 30; ++k) {
        const std::string name = "/img/s" + std::to_string(k) + ".png";
        if (k % 3) web["http://www.example.com" + name] = "S" + std::to_string(k);
        many += "h" + std::to_string(k) + "{background:url(" + name + ")}";
    }
    many += "</style>";
    std::string beyond = "<style>";  // more than a page may read: the same ones are
    for (int k = 0; k < 450; ++k) beyond += "i{background:url(/far/" + std::to_string(k) + ".png)}";
    beyond += "</style>";
    const struct {
        const char* what;
        std::string html;
    } pages[] = {
        {"every kind of reference",
         "<html><head><link rel=\"stylesheet\" href=\"./PAGE_files/site.css\">"
         "<link rel=\"icon\" href=\"/favicon.ico\">"
         "<link rel=\"stylesheet\" href=\"/css/more.css\"></head><body>" +
             many +
             "<div style=\"background:url(/img/s1.png)\">x</div>"
             "<img src=\"./PAGE_files/a.png\" srcset=\"/img/s2.png 1x, /img/s4.png 2x\">"
             "<img src=\"./PAGE_files/a.png\" srcset=\"/img/s3.png 1x, /img/s5.png 2x\">"
             // read only when the one before it was, which it is not
             "<img src=\"./PAGE_files/a.png\" srcset=\"/img/gone.png 1x, /img/after.png 2x\">"
             "<img src=\"./PAGE_files/a.png\" data-src=\"/img/s7.png\"></body></html>"},
        {"more than a page reads", beyond},
        {"the page's own references alone",
         "<link rel=\"icon\" href=\"/favicon.ico\"><img data-src=\"/img/s1.png\">"
         "<img srcset=\"/img/s2.png 2x\"><div style=\"background:url(/img/s4.png)\">"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.what);
        struct Run {
            std::string out;
            std::map<std::string, std::string> sheets, files;
            std::multiset<std::string> asked;
            int mostAtOnce = 0;
            std::set<std::thread::id> yieldedOn;
        };
        auto gather = [&](int atOnce) {
            Run r;
            test::TempDir t;
            CreateFolder(t / "images");
            CreateFolder(t / "PAGE_files");
            PutFile(t / "PAGE_files/site.css",
                    "b{background:url(../img/s8.png)}"
                    "u{background:url(//cdn.example.com/img/font.woff)}");
            PutFile(t / "PAGE_files/a.png", "A");
            std::mutex m;
            std::condition_variable cv;
            int inFlight = 0, arrived = 0;
            ResourceGatherer g([&](const std::string& url) -> std::optional<std::string> {
                Yield();
                std::unique_lock<std::mutex> lock(m);
                r.asked.insert(url);
                r.mostAtOnce = std::max(r.mostAtOnce, ++inFlight);
                // the first two reads wait for each other, when they can
                if (++arrived <= 2) {
                    cv.notify_all();
                    cv.wait_for(lock, std::chrono::seconds(atOnce > 1 ? 10 : 0),
                                [&] { return arrived >= 2; });
                }
                --inFlight;
                auto it = web.find(url);
                if (it == web.end()) return std::nullopt;
                return it->second;
            });
            g.ReadAtOnce(atOnce);
            std::mutex yields;
            SetYieldHook([&] {
                std::lock_guard<std::mutex> lock(yields);
                r.yieldedOn.insert(std::this_thread::get_id());
            });
            const ResourceGatherer::Page page{"http://www.example.com/news/story.html",
                                              t / "images/",
                                              t / "PAGE_files/",
                                              "PAGE_files/",
                                              {"http://www.example.com/news/PAGE_files/site.css"},
                                              {}};
            r.out = g.GatherPage(p.html, page, r.sheets);
            SetYieldHook(nullptr);
            for (const std::string& name : Names(t / "images"))
                r.files[name] = GetFile(t / ("images/" + name));
            return r;
        };
        const Run inTurn = gather(1), atOnce = gather(4);
        EXPECT_EQ(atOnce.out, inTurn.out);
        EXPECT_EQ(atOnce.sheets, inTurn.sheets);
        EXPECT_EQ(atOnce.files, inTurn.files);
        EXPECT_EQ(atOnce.asked, inTurn.asked);
        EXPECT_EQ(std::set<std::string>(atOnce.asked.begin(), atOnce.asked.end()).size(),
                  atOnce.asked.size());  // none twice
        EXPECT_EQ(inTurn.mostAtOnce, 1);
        EXPECT_GE(atOnce.mostAtOnce, 2);
        EXPECT_EQ(atOnce.yieldedOn, (std::set<std::thread::id>{std::this_thread::get_id()}));
    }
}

// The save points at its folder what it could not read too: such a
// reference gets the live page's address back, or goes.
TEST_F(Gathering, ReferencesToFilesTheSaveDidNotWrite) {
    PutFile(t / "PAGE_files/here.png", "HERE");
    page.resources = {
        "http://tracker.example/t.js",         "http://www.example.com/here.png",
        "http://cdn.example.com/a/logo.png",   "http://cdn.example.com/b/logo.png",
        "http://www.example.com/css/gone.css", "http://x.example/my%20pic.png",
        "http://tracker.example/t2.js?v=3#x",  "http://ann:pw@www.example.com/in.png"};
    struct C {
        const char* in;
        const char* out;
    } cases[] = {
        {"<script src=\"./PAGE_files/t.js\"></script>",
         "<script src=\"http://tracker.example/t.js\"></script>"},
        {"<script src=\"./PAGE_files/t.js\"></script><script src=\"PAGE_files/t.js\"></script>",
         "<script src=\"http://tracker.example/t.js\"></script>"
         "<script src=\"http://tracker.example/t.js\"></script>"},
        {"<img src=\"./PAGE_files/here.png\">", "<img src=\"./PAGE_files/here.png\">"},
        {"<img src=\"./PAGE_files/logo.png\"><img src=\"./PAGE_files/logo(1).png\">",
         "<img src=\"http://cdn.example.com/a/logo.png\"><img "
         "src=\"http://cdn.example.com/b/logo.png\">"},
        {"<link rel=\"stylesheet\" href=\"./PAGE_files/gone.css\">",
         "<link rel=\"stylesheet\" href=\"http://www.example.com/css/gone.css\">"},
        {"<img src=\"./PAGE_files/my%20pic.png\">", "<img src=\"http://x.example/my%20pic.png\">"},
        {"<script src=\"./PAGE_files/t2.js\"></script>",
         "<script src=\"http://tracker.example/t2.js?v=3#x\"></script>"},
        {"<link rel=\"icon\" href=\"./PAGE_files/in.png\">",
         "<link rel=\"icon\" href=\"http://www.example.com/in.png\">"},
        // no address known: no reference at all
        {"<script src=\"./PAGE_files/nobody.js\" async></script>", "<script async></script>"},
        {"<img alt=\"x\" src=\"./PAGE_files/nobody.png\">", "<img alt=\"x\">"},
        // what only looks like the folder stays
        {"<a href=\"x/PAGE_files/t.js\">t</a>", "<a href=\"x/PAGE_files/t.js\">t</a>"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Page(std::string("<html><body>") + c.in + "</body></html>"),
                  std::string("<html><body>") + c.out + "</body></html>");
    }
    EXPECT_EQ(asked, std::vector<std::string>{});  // given back, not read again
}

// Runs in several processes at once store their own files of one name: none
// replaces another's, each finds its own bytes under the name it was given.
TEST(SharedFolder, ProcessesAtOnceKeepEachOthersFiles) {
    test::TempDir t;
    CreateFolder(t / "images");
    const std::string f = t / "images/";
    constexpr int kProcesses = 6, kRounds = 300;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1);  // all begin together
            bool ok = true;
            for (int r = 0; r < kRounds; ++r) {
                const std::string bytes = "picture of " + std::to_string(p % 3);  // some alike
                const std::string name = "map" + std::to_string(r) + ".png";
                const std::string used = StoreShared(f, name, bytes);
                ok = ok && GetFile(f + used) == bytes;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // three contents of each name, three files; no temporaries left
    EXPECT_EQ(test::Names(f).size(), 3u * kRounds);
    CaseResolver resolver;
    EXPECT_TRUE(CreateTextFile(f + "new.txt", "first", resolver));
    EXPECT_FALSE(CreateTextFile(f + "NEW.TXT", "second", resolver));
    EXPECT_EQ(GetFile(f + "new.txt"), "first");
}

TEST(SharedFolder, OneNameOneContentAndReferencesFollowRenames) {
    test::TempDir t;
    CreateFolder(t / "images");
    const std::string f = t / "images/";
    EXPECT_EQ(StoreShared(f, "map.png", "NORTH"), "map.png");
    EXPECT_EQ(StoreShared(f, "map.png", "NORTH"), "map.png");  // the same bytes share it
    const std::string south = StoreShared(f, "map.png", "SOUTH");
    EXPECT_EQ(south, DistinctName("map.png", "SOUTH"));
    EXPECT_NE(south, "map.png");
    EXPECT_EQ(south.substr(0, 4), "map-");
    EXPECT_EQ(south.substr(south.size() - 4), ".png");
    EXPECT_EQ(StoreShared(f, "map.png", "SOUTH"), south);
    EXPECT_EQ(GetFile(f + "map.png"), "NORTH");
    EXPECT_EQ(GetFile(f + south), "SOUTH");

    std::string line =
        "<img src=\"./.\\IMAGES\\map.png\"><img src=\"./.\\IMAGES\\map.png.bak\">"
        "<img src=\"./.\\IMAGES\\saved(1).html\">";
    RenameReferences(line, "\\IMAGES\\",
                     {{"map.png", south}, {"saved(1).html", "saved(1)-x.html"}});
    EXPECT_EQ(
        line,
        "<img src=\"./.\\IMAGES\\" + south +
            "\"><img src=\"./.\\IMAGES\\map.png.bak\"><img src=\"./.\\IMAGES\\saved(1)-x.html\">");
}

// Old names that start one another, hold the characters that end a name
// and end where the text does: each reference is renamed as a comparison
// with every old name in the map's order renames it.
TEST(RenameReferences, RenamesAsTheFirstOldNameInOrderThatEndsThere) {
    auto endsName = [](char c) { return std::string("\"')) >?#,\t").find(c) != std::string::npos; };
    auto plain = [&](std::string text, const std::map<std::string, std::string>& renamed) {
        std::string out;
        std::size_t last = 0;
        for (std::size_t p = text.find("\\I\\"); p != std::string::npos;
             p = text.find("\\I\\", p)) {
            const std::size_t start = p + 3;
            p = start;
            for (const auto& [from, to] : renamed) {
                const std::size_t end = start + from.size();
                if (text.compare(start, from.size(), from) != 0) continue;
                if (end < text.size() && !endsName(text[end])) continue;
                out.append(text, last, start - last);
                out += to;
                last = p = end;
                break;
            }
        }
        out.append(text, last, std::string::npos);
        return out;
    };
    std::mt19937 random(28);
    const std::string chars = "ab (1).\"";
    auto word = [&](std::size_t most) {
        std::string w;
        for (std::size_t n = random() % (most + 1); n > 0; --n) w += chars[random() % chars.size()];
        return w;
    };
    int renamedSome = 0;
    for (int round = 0; round < 300; ++round) {
        std::map<std::string, std::string> renamed;
        for (int k = 0; k < 12; ++k) renamed[word(6)] = "N" + std::to_string(k);
        std::string text;
        for (int k = 0; k < 20; ++k) text += (random() % 2 ? "\\I\\" : "") + word(8);
        const std::string expected = plain(text, renamed);
        renamedSome += expected != text;
        RenameReferences(text, "\\I\\", renamed);
        ASSERT_EQ(text, expected);
    }
    EXPECT_GT(renamedSome, 100);
    // the longest old name, whole
    std::string text = "\\I\\ab \\I\\abc\" \\I\\abcd";
    RenameReferences(text, "\\I\\", {{"ab", "X"}, {"abc", "Y"}});
    EXPECT_EQ(text, "\\I\\X \\I\\Y\" \\I\\abcd");
}

TEST(ResourceFileName, SafeNamesFromAddresses) {
    struct C {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h.test/img/a.png", "a.png"},
        {"http://h.test/img/a.png?v=3#x", "a.png"},
        {"http://h.test/", "resource"},
        {"http://h.test", "resource"},
        {"http://h.test/img/..", "resource"},
        {"http://h.test/.htaccess", "htaccess"},
        {"http://h.test/a%20b/c%2F..%2Fd.png", "c_2F.._2Fd.png"},
        {"http://h.test/x/we%C3%AFrd name.gif", "we_C3_AFrd_name.gif"},
    };
    for (const C& c : cases) EXPECT_EQ(ResourceFileName(c.url), c.name) << c.url;
}

// The files of a save, named in turn, are matched to the page's addresses as
// one at a time against the whole list: the first address of the name not
// matched before, the counter of a repeat aside, an equal address once.
TEST(SavedAddressFinder, AnswersAsTheScanOfEveryAddress) {
    const std::vector<std::string> addresses = {
        "http://a.test/img/logo.gif",
        "http://a.test/other/logo.gif",
        "http://a.test/img/logo.gif",  // the same address twice
        "http://user:pw@a.test/p/photo%20one.jpg?size=2",
        "http://a.test/p/photo one.jpg#top",
        "http://a.test/s/app.js",
        "http://a.test/",
        "http://a.test",
        "not an address",
    };
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"logo.gif", "logo.gif", "logo.gif"},
         {"http://a.test/img/logo.gif", "http://a.test/other/logo.gif", ""}},
        {{"logo(1).gif", "logo.gif", "logo(2).gif"},
         {"http://a.test/img/logo.gif", "http://a.test/other/logo.gif", ""}},
        {{"photo%20one.jpg", "photo one.jpg", "photo one.jpg"},
         {"http://a.test/p/photo%20one.jpg?size=2", "http://a.test/p/photo one.jpg#top", ""}},
        {{"app.js", "app(3).js", "none.png", ""},
         {"http://a.test/s/app.js", "", "", "http://a.test/"}},
    };
    for (const Case& c : cases) {
        SavedAddressFinder finder(addresses);
        std::set<std::string> used;
        for (std::size_t k = 0; k < c.names.size(); ++k) {
            const std::string scanned = SavedFileAddress(c.names[k], addresses, used);
            EXPECT_EQ(scanned, c.expected[k]) << c.names[k];
            EXPECT_EQ(finder.Find(c.names[k]), scanned) << c.names[k];
        }
    }
}

}  // namespace
}  // namespace vorlan
