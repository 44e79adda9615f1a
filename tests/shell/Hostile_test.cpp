// The real headless run against a hostile loopback server, one case per
// row: each asserts the exit status, the line for every address asked, and
// that nothing outside the archive and the program's own folders changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "platform/files/SaveFolderLock.h"
#include "platform/store/cRegistry.h"
#include "site/cIE.h"
#include "siteindex/ArchiveCatalogue.h"
#include "tests/support/HostileServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::GetFile;
using test::HostileServer;
using test::RunResult;
using test::Sandbox;

const std::string kProgram = VORLAN_PROGRAM;
const std::string kSite = "http://www.hostile.test";

std::string Article(const std::string& words) {
    return "<html><head><title>" + words + "</title></head><body><h1>" + words + "</h1><p>" +
           words + " in its own words.</p></body></html>";
}

std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Every regular file under dir holding `needle`.
std::vector<std::string> FilesHolding(const std::string& dir, const std::string& needle) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && GetFile(it->path()).find(needle) != std::string::npos)
            out.push_back(it->path());
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> addresses;  // a path is on the hostile site
    int exit;
    std::vector<const char*> lines;  // per address, what follows "ADDRESS: "
    std::function<void(const Sandbox&, const RunResult&, HostileServer&)> check = nullptr;
    std::vector<std::string> args = {};
    std::vector<std::string> env = {};
    std::function<void(const Sandbox&)> prepare = nullptr;  // before the run
    // shell commands run in a mount namespace of the run's own, with ARC the
    // archive root's path ("" for none)
    std::string mounts = "";
    // what the test holds while the run goes on (a lock on the store)
    std::function<std::shared_ptr<void>(const Sandbox&)> hold = nullptr;
};

constexpr int kStories = 20;

bool MountsWork() {
    static const bool works = std::system("unshare -m true >/dev/null 2>&1") == 0;
    return works;
}

void Serve(HostileServer& s) {
    s.On("www.hostile.test/ok.html", HostileServer::Page(200, Article("Plain harbour story")));
    s.On("www.hostile.test/missing.html", HostileServer::Page(404, Article("Nothing here")));
    s.On("www.hostile.test/broken.html", HostileServer::Page(500, Article("Server fell over")));
    s.On("www.hostile.test/down.html", HostileServer::Page(503, Article("Come back later")));
    s.On("www.hostile.test/reset.html", HostileServer::Reset());
    s.On("www.hostile.test/slow.html",
         HostileServer::Trickle(Article("Slowly told story"), 3, 400ms));
    s.On("www.hostile.test/away.html",
         HostileServer::Redirect("http://www.other.test/theirs.html"));
    s.On("www.other.test/theirs.html", HostileServer::Page(200, Article("Another site's page")));
    s.On("www.hostile.test/tofile.html", HostileServer::Redirect("file:///etc/passwd"));
    s.On("www.hostile.test/moved.html", HostileServer::Redirect(kSite + "/news/moved-here.html"));
    s.On("www.hostile.test/news/moved-here.html",
         HostileServer::Page(200, Article("Moved within the site")));
    for (const char* kind : {"alert", "confirm", "prompt"})
        s.On(std::string("www.hostile.test/") + kind + ".html",
             HostileServer::Page(200, "<html><head><title>Asks</title><script>window." +
                                          std::string(kind) + "('Hostile " + kind +
                                          " text');</script></head><body><p>Dialog page " + kind +
                                          "</p></body></html>"));
    s.On("www.hostile.test/utf16.html",
         HostileServer::Page(200, Utf16Le(Article("Sixteen bit story")), "text/html"));
    s.On("www.hostile.test/binary.html", HostileServer::Page(200,
                                                             std::string("\x7f"
                                                                         "ELF\x02\x01\x01\0\0\0",
                                                                         10) +
                                                                 std::string(4000, '\x01'),
                                                             "application/octet-stream"));
    s.On("www.hostile.test/find?x=1/2/3/4", HostileServer::Page(200, Article("Query page")));
    s.On("www.hostile.test/report.html?id=3", HostileServer::Page(200, Article("Report three")));
    s.On("www.hostile.test/report.html?id=4", HostileServer::Page(200, Article("Report four")));
    s.On("www.hostile.test/report.html", HostileServer::Page(200, Article("Report")));
    s.On("www.hostile.test/story.html", HostileServer::Page(200, Article("Lower case story")));
    s.On("www.hostile.test/Story.html", HostileServer::Page(200, Article("Mixed case story")));
    s.On("www.hostile.test/STORY.html", HostileServer::Page(200, Article("Upper case story")));
    // relative links and pictures: the engine resolves them against the address asked
    s.On("www.hostile.test/news/secret.html",
         HostileServer::Page(200,
                             "<html><head><title>Behind a login</title>"
                             "<link rel=\"icon\" href=\"/gone.ico\"></head><body>"
                             "<p><a href=\"other.html\">Another story</a> "
                             "<a href=\"/front.html\">The front page</a> "
                             "<img src=\"logo.png\"> <img src=\"gone.png\"></p>"
                             "<iframe src=\"inner.html\"></iframe></body></html>"));
    s.On("www.hostile.test/news/logo.png", HostileServer::Page(200, "PNG bytes", "image/png"));
    s.On("www.hostile.test/news/inner.html",
         HostileServer::Page(200, "<html><body><a href=\"deep.html\">Deeper</a></body></html>"));
    s.On("www.hostile.test/links.html",
         HostileServer::Page(200,
                             "<html><head><title>Links</title></head><body>"
                             "<a href=\"http://www.nothostile.test/a.html\">a</a>"
                             "<a href=\"http://evil.test/www.hostile.test/b.html\">b</a>"
                             "<a href=\"http://www.hostile.test/c.html\">c</a></body></html>"));
    s.On("www.hostile.test/c.html", HostileServer::Page(200, Article("Linked from the site")));
    s.On("www.hostile.test/keeps.html",
         HostileServer::Page(200,
                             "<html><head><title>Keeps</title><script>localStorage.setItem('note', "
                             "'stored-' + 'by-' + 'the-page');</script></head><body><p>A page "
                             "that keeps things</p></body></html>",
                             "text/html; charset=utf-8",
                             "Set-Cookie: crumb=kept-cookie-value; Max-Age=86400; Path=/\r\n"));
    s.On("www.hostile.test/applet.html",
         HostileServer::Page(200,
                             "<html><head><title>Clock</title></head><body><p>The clock</p>"
                             "<applet code=\"Clock.class\" codebase=\"applets/\" width=\"60\" "
                             "height=\"20\"></applet><img src=\"applets/Clock.class\" "
                             "width=\"1\" height=\"1\" alt=\"\">"
                             "</body></html>"));
    s.On("www.hostile.test/applets/Clock.class",
         HostileServer::Page(200, "\xCA\xFE\xBA\xBE clock class", "application/java-vm"));
    s.On("www.hostile.test/stalls.html", HostileServer::Stall(Article("A story never ended")));
    s.On("www.hostile.test/latestall.html",
         HostileServer::Page(200,
                             "<html><head><title>Late</title></head><body><p>Late</p>"
                             "<script>addEventListener('load', () => { const i = "
                             "document.createElement('img'); i.src = 'stall.png'; "
                             "document.body.append(i); });</script></body></html>"));
    s.On("www.hostile.test/stall.png", HostileServer::Stall(std::string(2000, 'p')));
    // named alike up to the first dot; one with a picture of its own
    s.On("www.hostile.test/report.2004.html", HostileServer::Page(200, Article("Harvest of 2004")));
    s.On("www.hostile.test/report.2005.html",
         HostileServer::Page(200,
                             "<html><head><title>Harvest of 2005</title></head><body>"
                             "<p>Harvest of 2005 in its own words.</p>"
                             "<img src=\"/pics/field.gif\"></body></html>"));
    s.On("www.hostile.test/pics/field.gif",
         HostileServer::Page(200, std::string("GIF89a\x01\0\x01\0\0\0\0;", 13), "image/gif"));
    {
        std::string links;
        for (int i = 0; i < kStories; ++i) {
            const std::string n = std::to_string(i);
            links += "<a href=\"/story." + n + ".html\">" + n + "</a> ";
            s.On("www.hostile.test/story." + n + ".html",
                 HostileServer::Page(200, Article("Installment " + n + " told")));
        }
        s.On("www.hostile.test/stories.html",
             HostileServer::Page(200, "<html><head><title>Stories</title></head><body>" + links +
                                          "</body></html>"));
    }
    s.On("www.hostile.test/big.html",
         HostileServer::Page(200, Article("Too big a story " + std::string(900000, 'w'))));
}

// What a test holds on the archive's catalogue during a run.
std::shared_ptr<void> HoldCatalogue(const Sandbox& box) {
    fs::create_directories(box.archive());
    ArchiveCatalogue{box.archive()};
    sqlite3* db = nullptr;
    sqlite3_open((box.archive() + ArchiveCatalogue::kFileName).c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    return std::shared_ptr<void>(db, [](void* d) {
        sqlite3_exec(static_cast<sqlite3*>(d), "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(static_cast<sqlite3*>(d));
    });
}

// The one line of err that begins with start.
std::string LineOf(const std::string& err, const std::string& start) {
    for (std::size_t at = err.find(start); at != std::string::npos; at = err.find(start, at + 1))
        if (at == 0 || err[at - 1] == '\n') return err.substr(at, err.find('\n', at) - at);
    return {};
}

// Every address the server was asked for is one of the hostile site's.
void OnlyTheSiteAsked(const Sandbox&, const RunResult&, HostileServer& server) {
    EXPECT_FALSE(server.requests().empty());
    for (const std::string& q : server.requests())  // "": a connection that asked nothing
        EXPECT_TRUE(q.empty() || q.rfind("www.hostile.test/", 0) == 0) << q;
}

// The engine's own files of the run: its profile, cache and the list of
// addresses requested.
std::vector<std::string> EnginesFiles(const Sandbox& box) {
    std::vector<std::string> out;
    for (const std::string& dir :
         {box.home() + "/.local/share/webvorlan", box.home() + "/.cache/webvorlan"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec)) out.push_back(it->path());
    }
    return out;
}

// The files outside the archive that hold text.
std::vector<std::string> KeptOutsideTheArchive(const Sandbox& box, const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& f : FilesHolding(box.root(), text))
        if (f.rfind(box.archive(), 0) != 0) out.push_back(f);
    return out;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"APageIsSaved",
         {"/ok.html"},
         0,
         {"saved .*/ARC/HOSTILE.TEST/OK\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_NE(GetFile(box.archive() + "HOSTILE.TEST/OK.html").find("Plain harbour"),
                       std::string::npos);
         }},
        {"ErrorAnswersAreNoPages",
         {"/missing.html", "/broken.html", "/down.html"},
         1,
         {"not saved: .*404.*", "not saved: .*500.*", "not saved: .*503.*"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/MISSING.htm"));
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/BROKEN.html"));
         }},
        {"AResetOrBinaryAnswerFailsAtOnce",
         {"/reset.html", "/binary.html"},
         1,
         {"not saved: .*", "not saved: .*"}},
        {"ATricklingPageIsSavedWhole",
         {"/slow.html"},
         0,
         {"saved .*SLOW\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_NE(GetFile(box.archive() + "HOSTILE.TEST/SLOW.html").find("in its own words"),
                       std::string::npos);
         }},
        {"RedirectsAreReportedForTheAddressAsked",
         {"/away.html", "/tofile.html", "/moved.html"},
         1,
         {"not saved: .*www\\.other\\.test.*", "not saved: .*", "saved .*NEWS/MOVED-HERE\\.html"}},
        {"ScriptDialogsAreAnsweredAndPrinted",
         {"/alert.html", "/confirm.html", "/prompt.html"},
         0,
         {"saved .*ALERT\\.html", "saved .*CONFIRM\\.html", "saved .*PROMPT\\.html"},
         [](const Sandbox&, const RunResult& r, HostileServer&) {
             for (const char* t :
                  {"Hostile alert text", "Hostile confirm text", "Hostile prompt text"})
                 EXPECT_NE(r.err.find(t), std::string::npos) << t << " in " << r.err;
         }},
        {"AJavascriptAddressIsNoPage",
         {"javascript:alert('x')"},
         1,
         {"not saved: not a web address"}},
        {"ASixteenBitPageIsSavedReadable",
         {"/utf16.html"},
         0,
         {"saved .*UTF16\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             const std::string copy = GetFile(box.archive() + "HOSTILE.TEST/UTF16.html");
             EXPECT_NE(copy.find("Sixteen bit story in its own words"), std::string::npos);
             EXPECT_NE(copy.find("<BASE"), std::string::npos) << copy.substr(0, 400);
         }},
        {"AnAddressTheEngineRefusesSavesNothingElse",
         {"/bad%00name.html", "/ok.html", "/bad%00name.html"},
         1,
         {"not saved: the browser refused the address", "saved .*OK\\.html",
          "not saved: the browser refused the address"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             std::vector<std::string> copies;
             for (const std::string& f : FilesHolding(box.archive(), "Plain harbour"))
                 if (f.size() > 5 && f.compare(f.size() - 5, 5, ".html") == 0) copies.push_back(f);
             EXPECT_EQ(copies, std::vector<std::string>{box.archive() + "HOSTILE.TEST/OK.html"});
         },
         {"--home", kSite + "/ok.html", "--load-begin-wait", "1000"}},
        {"AQueryInAFolderMakesNoFolder",
         {"/find?x=1/2/3/4"},
         1,
         {"not saved: Sorry. CGI queries are not processed."},
         [](const Sandbox& box, const RunResult& r, HostileServer&) {
             std::size_t said = 0;
             for (std::size_t at = r.err.find("CGI queries"); at != std::string::npos;
                  at = r.err.find("CGI queries", at + 1))
                 ++said;
             EXPECT_EQ(said, 1u);
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/FIND?X=1"));
             EXPECT_EQ(FilesHolding(box.archive(), "Query page").size(), 0u);
         }},
        // a page of a query is a page of its own; its line says when the
        // file's name does not tell the query
        {"AQueryLeftOutOfTheNameIsSaidToBe",
         {"/report.html?id=3", "/report.html?id=3#more", "/report.html?id=4", "/report.html",
          "/ok.html#a?b"},
         0,
         {"saved .*/ARC/HOSTILE\\.TEST/REPORT\\.html \\(the query was dropped from the file's "
          "name\\)",
          "already archived .*/ARC/HOSTILE\\.TEST/REPORT\\.html \\(the query was dropped from "
          "the file's name\\)",
          "saved .*/ARC/HOSTILE\\.TEST/REPORT\\.HTML\\?ID=4\\.html",
          "saved .*/ARC/HOSTILE\\.TEST/REPORT\\.~[0-9A-F]{8}\\.html",
          "saved .*/ARC/HOSTILE\\.TEST/OK\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_NE(GetFile(box.archive() + "HOSTILE.TEST/REPORT.html").find("Report three"),
                       std::string::npos);
         }},
        {"CredentialsNeverReachTheDisk",
         {"http://reader:s3cr3tword@www.hostile.test/news/secret.html"},
         0,
         {"saved .*/ARC/HOSTILE.TEST/NEWS/SECRET\\.html"},
         [](const Sandbox& box, const RunResult& r, HostileServer&) {
             EXPECT_EQ(FilesHolding(box.root(), "s3cr3tword"), std::vector<std::string>{});
             EXPECT_EQ(r.out.find("s3cr3tword"), std::string::npos) << r.out;
             // the links are the site's like any other
             const std::string copy = GetFile(box.archive() + "HOSTILE.TEST/NEWS/SECRET.html");
             for (const char* link : {"href=\"news/other.html\"", "href=\"front.html\""})
                 EXPECT_NE(copy.find(link), std::string::npos) << link << " in " << copy;
             EXPECT_EQ(copy.find("reader"), std::string::npos) << copy;
         }},
        {"AFragmentNamesNoFolder",
         {"/ok.html#a/b/c"},
         0,
         {"saved .*/ARC/HOSTILE.TEST/OK\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/OK.HTML#A"));
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/A"));
         }},
        {"FollowingStaysOnTheSite",
         {"/links.html"},
         0,
         {"saved .*LINKS\\.html"},
         [](const Sandbox& box, const RunResult& r, HostileServer& server) {
             EXPECT_NE(r.out.find("http://www.hostile.test/c.html: saved "), std::string::npos);
             for (const std::string& q : server.requests())
                 EXPECT_TRUE(q.find("nothostile") == std::string::npos &&
                             q.rfind("evil.test", 0) == std::string::npos)
                     << q;
             EXPECT_EQ(test::Names(box.archive()),
                       (std::set<std::string>{"HOSTILE.TEST", "catalogue.sqlite3",
                                              "provenance.sqlite3"}));
         },
         {"--follow", "1"}},
        {"AnUnusableSettingsStoreIsSetAside",
         {"/ok.html"},
         0,
         {"saved .*OK\\.html"},
         [](const Sandbox& box, const RunResult& r, HostileServer&) {
             EXPECT_NE(r.err.find("It was set aside as"), std::string::npos);
             EXPECT_EQ(GetFile(box.home() + "/.config/webvorlan/registry.sqlite3.damaged"),
                       std::string(3000, '#'));
         },
         {},
         {},
         [](const Sandbox& box) {
             test::PutFile(box.home() + "/.config/webvorlan/registry.sqlite3",
                           std::string(3000, '#'));
         }},
        {"APercentInTheRootIsNoVariable",
         {"/ok.html"},
         0,
         {"saved .*/ARC/%VORLAN_ELSEWHERE%/HOSTILE\\.TEST/OK\\.html"},
         nullptr,
         {"--archive-root", "~/ARC/%VORLAN_ELSEWHERE%/"},
         {"VORLAN_ELSEWHERE=../../work"},
         [](const Sandbox& box) { fs::create_directories(box.root() + "work/HOSTILE.TEST"); }},
        {"AFullDiskLeavesNoCopyCutShort",
         {"/big.html", "/ok.html"},
         1,
         {"not saved: .*", "saved .*OK\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/BIG.htm"));
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/BIG.html"));
         },
         {},
         {},
         nullptr,
         "mount -t tmpfs -o size=400k tmpfs \"$ARC\""},
        {"AReadOnlyArchiveSaysWhy",
         {"/ok.html"},
         1,
         {"not saved: .*Read-only file system.*"},
         nullptr,
         {},
         {},
         nullptr,
         "mount -t tmpfs -o ro,size=64k tmpfs \"$ARC\""},
        {"ALockedStoreStopsTheSave",
         {"/ok.html"},
         1,
         {"not saved: The save folder cannot be set: .*"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             // nothing in the folder the store named before
             EXPECT_EQ(test::Names(box.archive() + "HOSTILE.TEST/NEWS"), std::set<std::string>{});
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/OK.html"));
         },
         {"--store-wait", "200"},
         {},
         nullptr,
         "",
         [](const Sandbox& box) -> std::shared_ptr<void> {
             const std::string store = box.home() + "/.config/webvorlan/registry.sqlite3";
             fs::create_directories(box.archive() + "HOSTILE.TEST/NEWS");
             cIE(box.archive(), store).setPTR(box.archive() + "HOSTILE.TEST/NEWS");
             sqlite3* db = nullptr;
             sqlite3_open(store.c_str(), &db);
             sqlite3_busy_timeout(db, 5000);
             EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
             return std::shared_ptr<void>(db, [](void* d) {
                 sqlite3_exec(static_cast<sqlite3*>(d), "ROLLBACK", nullptr, nullptr, nullptr);
                 sqlite3_close(static_cast<sqlite3*>(d));
             });
         }},
        // another instance keeps its save going: this one gives up and says so
        {"AHeldSaveLockStopsTheSave",
         {"/ok.html", "/story.html"},
         1,
         {"not saved: Another Web Vorlan kept its save going for too long\\.",
          "not saved: Another Web Vorlan kept its save going for too long\\."},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST"));
         },
         {"--save-lock-wait", "200"},
         {},
         nullptr,
         "",
         [](const Sandbox& box) -> std::shared_ptr<void> {
             const std::string store = box.home() + "/.config/webvorlan/registry.sqlite3";
             fs::create_directories(fs::path(store).parent_path());
             auto lock = std::make_shared<SaveFolderLock>(store);
             EXPECT_EQ(lock->Acquire(0ms), "");
             return lock;
         }},
        // another instance's save in the page's folder goes on past the same wait
        {"AHeldPageFolderStopsTheSave",
         {"/ok.html"},
         1,
         {"not saved: Another Web Vorlan kept its save in .*/ARC/HOSTILE\\.TEST going for too "
          "long\\."},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/OK.html"));
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/OK.htm"));
         },
         {"--save-lock-wait", "200"},
         {},
         nullptr,
         "",
         [](const Sandbox& box) -> std::shared_ptr<void> {
             const std::string folder = box.archive() + "HOSTILE.TEST";
             fs::create_directories(folder);
             const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
         }},
        // a page that never ends is given up after the run's wait
        {"APageThatNeverEndsIsGivenUp",
         {"/stalls.html"},
         1,
         {"not saved: no answer in 400 ms"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_FALSE(fs::exists(box.archive() + "HOSTILE.TEST/STALLS.html"));
         },
         {"--page-wait", "400"}},
        // the engine's save never ends (a picture the page adds once loaded
        // never comes): given up after the run's wait, and no copy cut short kept
        {"AStalledSaveIsGivenUp",
         {"/latestall.html"},
         1,
         {"not saved: the browser's save did not end within 400 ms"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_EQ(FilesHolding(box.archive(), "Late"), std::vector<std::string>{});
         },
         {"--engine-save-wait", "400"}},
        {"NoHomeVariable",
         {"/ok.html"},
         0,
         {"saved .*/ARC/HOSTILE\\.TEST/OK\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_EQ(test::Names(box.root() + "work"), std::set<std::string>{});
         },
         {"--archive-root", "../home/ARC"},
         {"HOME", "XDG_CONFIG_HOME=@/home/.config", "XDG_CACHE_HOME=@/home/.cache",
          "XDG_DATA_HOME=@/home/.local/share"},
         [](const Sandbox& box) {
             // where the desktop keeps its download folder
             test::PutFile(box.home() + "/.config/user-dirs.dirs",
                           "XDG_DOWNLOAD_DIR=\"" + box.home() + "/Downloads\"\n");
         }},
        // the user's own download folder, empty as the engine's would be, stays
        {"TheUsersOwnDownloadFolderStays",
         {"/ok.html", "/story.html"},
         0,
         {"saved .*OK\\.html", "saved .*STORY\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_TRUE(fs::is_directory(box.home() + "/Downloads"));
         },
         {},
         {},
         [](const Sandbox& box) { fs::create_directories(box.home() + "/Downloads"); }},
        {"OneArchiveNameTwoAddresses",
         {"/Story.html", "/STORY.html"},
         0,
         {"saved .*/STORY\\.html", "already archived .*/STORY\\.html"}},
        // only the address asked is loaded: no home page first, nor its icon
        {"AnArchiveRunAsksForNoDefaultHome",
         {"/ok.html"},
         0,
         {"saved .*OK\\.html"},
         OnlyTheSiteAsked},
        {"AnArchiveRunAsksForNoHomeGiven",
         {"/ok.html"},
         0,
         {"saved .*OK\\.html"},
         OnlyTheSiteAsked,
         {"--home", "http://www.home.test/start.html"}},
        {"ACrawlWorkerAsksForNoHome",
         {"/ok.html"},
         0,
         {"saved .*OK\\.html"},
         OnlyTheSiteAsked,
         {"--follow", "0", "--home", "http://www.home.test/start.html"}},
        // the catalogue cannot be written: the page is saved all the same,
        // and standard error says why, with the page
        {"AHeldCatalogueIsReported",
         {"/ok.html"},
         0,
         {"saved .*OK\\.html"},
         [](const Sandbox& box, const RunResult& r, HostileServer&) {
             const std::string line =
                 LineOf(r.err,
                        "webvorlan: http://www.hostile.test/ok.html is archived, but the "
                        "catalogue could not be written: ");
             EXPECT_NE(line.find("database is locked"), std::string::npos) << r.err;
             EXPECT_NE(line.find("webvorlan --reindex will add it."), std::string::npos) << line;
             EXPECT_TRUE(fs::exists(box.archive() + "HOSTILE.TEST/OK.html"));
             EXPECT_EQ(ArchiveCatalogue(box.archive()).Count(), 0u);
         },
         {"--catalogue-wait", "100"},
         {},
         nullptr,
         "",
         HoldCatalogue},
        {"AReadOnlyCatalogueIsReported",
         {"/ok.html"},
         0,
         {"saved .*OK\\.html"},
         [](const Sandbox& box, const RunResult& r, HostileServer&) {
             const std::string line =
                 LineOf(r.err,
                        "webvorlan: http://www.hostile.test/ok.html is archived, but the "
                        "catalogue could not be written: ");
             EXPECT_NE(line.find("readonly"), std::string::npos) << r.err;
             EXPECT_NE(line.find("webvorlan --reindex will add it."), std::string::npos) << line;
             EXPECT_TRUE(fs::exists(box.archive() + "HOSTILE.TEST/OK.html"));
             EXPECT_FALSE(fs::exists(box.archive() + "catalogue.sqlite3.foreign"));
         },
         {},
         {},
         [](const Sandbox& box) {
             fs::create_directories(box.archive());
             ArchiveCatalogue{box.archive()};
         },
         "mount --bind \"$ARC/catalogue.sqlite3\" \"$ARC/catalogue.sqlite3\" && "
         "mount -o remount,bind,ro \"$ARC/catalogue.sqlite3\""},
        {"AForeignCatalogueIsSetAside",
         {"/ok.html"},
         0,
         {"saved .*OK\\.html"},
         [](const Sandbox& box, const RunResult& r, HostileServer&) {
             const std::string aside = box.archive() + "catalogue.sqlite3.foreign";
             EXPECT_NE(LineOf(r.err, "webvorlan: The file " + box.archive() + "catalogue.sqlite3")
                           .find("set aside as " + aside),
                       std::string::npos)
                 << r.err;
             EXPECT_EQ(GetFile(aside), "another program's notes\n");
             EXPECT_TRUE(ArchiveCatalogue(box.archive()).Find("http://www.hostile.test/ok.html"));
         },
         {},
         {},
         [](const Sandbox& box) {
             test::PutFile(box.archive() + "catalogue.sqlite3", "another program's notes\n");
         }},
        // the engine keeps the page's cookie, storage and address, unless private
        {"ARunKeepsThePagesCookieAndStorage",
         {"/keeps.html"},
         0,
         {"saved .*KEEPS\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             for (const char* kept : {"kept-cookie-value", "stored-by-the-page", "keeps.html"})
                 EXPECT_NE(KeptOutsideTheArchive(box, kept), std::vector<std::string>{}) << kept;
         }},
        {"APrivateRunKeepsNothingOfThePage",
         {"/keeps.html"},
         0,
         {"saved .*KEEPS\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_EQ(EnginesFiles(box), std::vector<std::string>{});
             for (const char* kept : {"kept-cookie-value", "stored-by-the-page", "keeps.html"})
                 EXPECT_EQ(KeptOutsideTheArchive(box, kept), std::vector<std::string>{}) << kept;
         },
         {"--private"}},
        {"APrivateCrawlKeepsNothingOfThePage",
         {"/keeps.html"},
         0,
         {"saved .*KEEPS\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_EQ(EnginesFiles(box), std::vector<std::string>{});
             for (const char* kept : {"kept-cookie-value", "stored-by-the-page", "keeps.html"})
                 EXPECT_EQ(KeptOutsideTheArchive(box, kept), std::vector<std::string>{}) << kept;
         },
         {"--private", "--follow", "0"}},
        // the page's own class file, fetched while it loaded, is copied
        {"AnAppletsClassIsCopied",
         {"/applet.html"},
         0,
         {"saved .*APPLET\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_EQ(GetFile(box.archive() + "HOSTILE.TEST/Clock.class"),
                       "\xCA\xFE\xBA\xBE clock class");
         }},
        {"PagesAlikeUpToTheFirstDotKeepTheirOwnCopies",
         {"/report.2004.html", "/report.2005.html", "/report.2005.html",
          "http://WWW.Hostile.TEST/report.2004.html"},
         0,
         {"saved .*/ARC/HOSTILE\\.TEST/REPORT\\.html",
          "saved .*/ARC/HOSTILE\\.TEST/REPORT\\.2005\\.html",
          "saved .*/ARC/HOSTILE\\.TEST/REPORT\\.2005\\.html",  // an address asked twice
          "already archived .*/ARC/HOSTILE\\.TEST/REPORT\\.html"},
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             const std::string site = box.archive() + "HOSTILE.TEST/";
             EXPECT_NE(GetFile(site + "REPORT.html").find("Harvest of 2004"), std::string::npos);
             const std::string second = GetFile(site + "REPORT.2005.html");
             EXPECT_NE(second.find("Harvest of 2005"), std::string::npos);
             EXPECT_EQ(second.find("Harvest of 2004"), std::string::npos);
             // the engine's copy and its folder carry the same name
             EXPECT_TRUE(fs::is_directory(site + "REPORT.2005_files"));
             EXPECT_NE(second.find("field.gif"), std::string::npos);
             EXPECT_EQ(second.find("REPORT.2005_files"), std::string::npos);

             // both found by the address lookup, each its own
             cIE ie(box.archive(), box.root() + "/lookup.sqlite3");
             EXPECT_EQ(ie.OfflineCopy(kSite + "/report.2004.html"), site + "REPORT.html");
             EXPECT_EQ(ie.OfflineCopy(kSite + "/report.2005.html"), site + "REPORT.2005.html");
             EXPECT_EQ(ie.OfflineCopy("https://hostile.test/Report.2005.html"),
                       site + "REPORT.2005.html");
             EXPECT_EQ(ie.OfflineCopy(kSite + "/report.2006.html"), "");

             // both in the catalogue and found by a search, each with its address
             for (const std::string year : {"2004", "2005"}) {
                 SCOPED_TRACE(year);
                 const RunResult found = box.Run(kProgram, {"--search", "Harvest", year}, {}, 60);
                 EXPECT_EQ(found.status, 0) << found.err;
                 EXPECT_NE(found.out.find(kSite + "/report." + year + ".html"), std::string::npos)
                     << found.out;
                 const std::string other = year == "2004" ? "2005" : "2004";
                 EXPECT_EQ(found.out.find(kSite + "/report." + other + ".html"), std::string::npos)
                     << found.out;
                 EXPECT_NE(found.out.find(year == "2004" ? site + "REPORT.html"
                                                         : site + "REPORT.2005.html"),
                           std::string::npos)
                     << found.out;
             }
             // and both exported
             const std::string out = box.root() + "/exported";
             const RunResult e = box.Run(kProgram, {"--export", out}, {}, 60);
             EXPECT_EQ(e.status, 0) << e.err;
             EXPECT_NE(GetFile(out + "/HOSTILE.TEST/REPORT.html").find("Harvest of 2004"),
                       std::string::npos);
             EXPECT_NE(GetFile(out + "/HOSTILE.TEST/REPORT.2005.html").find("Harvest of 2005"),
                       std::string::npos);
         }},
        {"ACrawlArchivesEveryPageNamedAlike",
         {"/stories.html"},
         0,
         {"saved .*STORIES\\.html"},
         [](const Sandbox&, const RunResult& r, HostileServer&) {
             std::set<std::string> copies;
             for (int i = 0; i < kStories; ++i) {
                 const std::string n = std::to_string(i);
                 const std::string line = kSite + "/story." + n + ".html: saved ";
                 const std::size_t at = r.out.find(line);
                 ASSERT_NE(at, std::string::npos) << line;
                 const std::string path =
                     r.out.substr(at + line.size(), r.out.find('\n', at) - at - line.size());
                 EXPECT_NE(GetFile(path).find("Installment " + n + " told"), std::string::npos)
                     << path;
                 // a worker's private save too tells whose the name is, before
                 // the next worker chooses one
                 const std::string online = path.substr(0, path.size() - 1);
                 EXPECT_NE(GetFile(online).find(")" + kSite + "/story." + n + ".html -->"),
                           std::string::npos)
                     << online;
                 copies.insert(path);
             }
             EXPECT_EQ(copies.size(), static_cast<std::size_t>(kStories));
         },
         {"--follow", "1"}},
    };
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, Run) {
    const Case& c = GetParam();
    HostileServer server;
    Serve(server);
    Sandbox box;
    std::vector<std::string> args = {"--archive", "--proxy",
                                     "http://127.0.0.1:" + std::to_string(server.port())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> asked;
    for (const std::string& a : c.addresses) asked.push_back(a[0] == '/' ? kSite + a : a);
    // the lines name each address without a user name or password
    std::vector<std::string> shown;
    for (const std::string& a : asked) {
        const std::size_t at = a.find('@'), scheme = a.find("://");
        shown.push_back(at == std::string::npos ? a : a.substr(0, scheme + 3) + a.substr(at + 1));
    }
    args.insert(args.end(), asked.begin(), asked.end());
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
    for (std::string e : c.env) {  // "@" is the sandbox
        if (const std::size_t at = e.find("=@"); at != std::string::npos)
            e = e.substr(0, at + 1) + box.root() + e.substr(at + 3);
        env.push_back(e);
    }

    if (c.prepare) c.prepare(box);
    std::string program = kProgram;
    if (!c.mounts.empty()) {
        if (!MountsWork()) GTEST_SKIP() << "no mount namespace here";
        fs::create_directories(box.archive());
        args.insert(
            args.begin(),
            {"-m", "/bin/sh", "-c",
             "ARC='" + box.archive() + "'; " + c.mounts + " && exec \"$0\" \"$@\"", kProgram});
        program = "/usr/bin/unshare";
    }
    const std::shared_ptr<void> held = c.hold ? c.hold(box) : nullptr;
    const auto before = box.Snapshot();
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = box.Run(program, args, env, 150);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SCOPED_TRACE("output:\n" + r.out + "\nerrors:\n" + r.err.substr(0, 4000) + "\n(" +
                 std::to_string(seconds) + " s)");
    EXPECT_EQ(r.status, c.exit);
    ASSERT_EQ(asked.size(), c.lines.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        std::string line;
        for (std::size_t at = 0; at < r.out.size();) {
            const std::size_t end = r.out.find('\n', at);
            const std::string l = r.out.substr(at, end - at);
            if (l.rfind(shown[i] + ": ", 0) == 0) line = l.substr(shown[i].size() + 2);
            at = end == std::string::npos ? r.out.size() : end + 1;
        }
        EXPECT_TRUE(std::regex_match(line, std::regex(c.lines[i])))
            << asked[i] << ": '" << line << "' is not '" << c.lines[i] << "'";
    }
    EXPECT_EQ(test::ChangedOutside(box, before, box.Snapshot()), std::set<std::string>{});
    if (c.check) c.check(box, r, server);
}

// Three runs at once on one settings store and one archive, their pages of
// one name in different folders: each offline copy holds its own page.
TEST(SharedStore, ThreeInstancesEachArchiveTheirOwnPages) {
    HostileServer server;
    constexpr int kRuns = 3, kPages = 8;
    auto text = [](int run, int page) {
        return "Page " + std::to_string(run) + "-" + std::to_string(page) + " of its own";
    };
    for (int i = 0; i < kRuns; ++i)
        for (int j = 0; j < kPages; ++j)
            server.On(
                "www.hostile.test/r" + std::to_string(i) + "/p" + std::to_string(j) + "/story.html",
                HostileServer::Page(200, Article(text(i, j))));
    Sandbox box;
    const auto before = box.Snapshot();
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.emplace_back([&, i] {
            std::vector<std::string> args = {"--archive", "--proxy",
                                             "http://127.0.0.1:" + std::to_string(server.port())};
            for (int j = 0; j < kPages; ++j)
                args.push_back(kSite + "/r" + std::to_string(i) + "/p" + std::to_string(j) +
                               "/story.html");
            results[static_cast<std::size_t>(i)] = box.Run(
                kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 240, "run" + std::to_string(i));
        });
    for (std::thread& t : runs) t.join();
    for (int i = 0; i < kRuns; ++i) {
        const RunResult& r = results[static_cast<std::size_t>(i)];
        SCOPED_TRACE("run " + std::to_string(i) + ":\n" + r.out + r.err.substr(0, 2000));
        EXPECT_EQ(r.status, 0);
        for (int j = 0; j < kPages; ++j) {
            const std::string folder = box.archive() + "HOSTILE.TEST/R" + std::to_string(i) + "/P" +
                                       std::to_string(j) + "/";
            EXPECT_NE(r.out.find(": saved " + folder + "STORY.html"), std::string::npos);
            const std::string copy = GetFile(folder + "STORY.html");
            for (int oi = 0; oi < kRuns; ++oi)
                for (int oj = 0; oj < kPages; ++oj)
                    EXPECT_EQ(copy.find(text(oi, oj)) != std::string::npos, oi == i && oj == j)
                        << folder << " and " << text(oi, oj);
        }
    }
    EXPECT_EQ(test::ChangedOutside(box, before, box.Snapshot()), std::set<std::string>{});
}

// A proxy the engine cannot take, given or stored, stops the run before the
// engine starts, with the Settings dialog's reason; a run that reads no page
// does not need one.
TEST(Proxy, AnUnusableOneIsRefusedBeforeTheEngineStarts) {
    const std::string given =
        "webvorlan: The proxy must be an address like http://127.0.0.1:3128.\n";
    const std::string stored =
        "webvorlan: The Proxy setting \"not a proxy\" cannot be used. The proxy must be an "
        "address like http://127.0.0.1:3128. Give one with --proxy URL, or none with --proxy "
        "\"\", and correct the setting in Archive > Settings.\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string storedProxy;
        int exit;
        std::string err;  // the whole of standard error, or a part of it after "..."
    } cases[] = {
        {"Given", {"--archive", "--proxy", "not a proxy", kSite + "/ok.html"}, "", 2, given},
        {"GivenToTheWindow", {"--proxy", "not a proxy"}, "", 2, given},
        {"GivenToACrawl",
         {"--archive", "--follow", "0", "--proxy", "http://", kSite + "/ok.html"},
         "",
         2,
         given},
        {"Stored", {"--archive", kSite + "/ok.html"}, "not a proxy", 2, stored},
        {"StoredForACrawl",
         {"--archive", "--follow", "1", kSite + "/ok.html"},
         "not a proxy",
         2,
         stored},
        {"StoredForTheWindow", {}, "not a proxy", 2, stored},
        // the engine would end at once on these, without a word (exit 133)
        {"GivenAHostTheEngineCannotRead",
         {"--archive", "--proxy", "http://1.2.3.4.5:3128", kSite + "/ok.html"},
         "",
         2,
         given},
        {"StoredAHostTheEngineCannotRead",
         {"--archive", kSite + "/ok.html"},
         "http://256.0.0.1:3128",
         2,
         "webvorlan: The Proxy setting \"http://256.0.0.1:3128\" cannot be used. The proxy must "
         "be an address like http://127.0.0.1:3128. Give one with --proxy URL, or none with "
         "--proxy \"\", and correct the setting in Archive > Settings.\n"},
        // none given instead: the window goes on as far as this machine lets it
        {"StoredButNoneGiven", {"--proxy", ""}, "not a proxy", 2, "...No display"},
        {"StoredButASearch",
         {"--search", "harbour"},
         "not a proxy",
         2,
         "...There is no archive at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (!c.storedProxy.empty()) {
            cRegistry reg(box.home() + "/.config/webvorlan/registry.sqlite3");
            reg.ClassKey = HKEY_CURRENT_USER;
            reg.SectionKey = kSettingsKey;
            reg.ValueType = REG_SZ;
            reg.Plain = true;
            reg.ValueKey = "Proxy";
            reg.SetValue(c.storedProxy);
        }
        const RunResult r = box.Run(kProgram, c.args, {"QT_QPA_PLATFORM"}, 60);
        EXPECT_EQ(r.status, c.exit) << r.err;
        if (c.err.rfind("...", 0) == 0)
            EXPECT_NE(r.err.find(c.err.substr(3)), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace vorlan
