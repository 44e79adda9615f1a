// The crawl of the real program over a generated site served on loopback:
// sections three folders deep, section folder links, file names shared by
// many pages, and a robots.txt that keeps one section out.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/store/cRegistry.h"
#include "tests/support/GeneratedSite.h"
#include "tests/support/HostileServer.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::GeneratedSite;
using test::GetFile;
using test::HostileServer;
using test::kPages;
using test::kSections;
using test::PagePath;
using test::RunResult;
using test::Sandbox;

const std::string kProgram = VORLAN_PROGRAM;
const std::string kSite = "http://www.crawl.test";
// A crawl from start, three links deep.
RunResult Crawl(const Sandbox& box, int port, std::vector<std::string> more,
                const std::string& start = "/") {
    std::vector<std::string> args = {"--archive", "--proxy",
                                     "http://127.0.0.1:" + std::to_string(port), "--follow", "3"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(kSite + start);
    return box.Run(kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 280);
}

// The offline copies and shared files, by path below the archive, with the
// archive's own folder written as ROOT.
std::map<std::string, std::string> ArchiveFiles(const Sandbox& box) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(box.archive())) {
        const std::string rel = fs::relative(e.path(), box.archive()).string();
        if (!e.is_regular_file() || rel.rfind("catalogue.sqlite3", 0) == 0 ||
            rel.rfind("provenance.sqlite3", 0) == 0 || e.path().extension() == ".htm" ||
            rel.find("_files/") != std::string::npos)
            continue;
        std::string bytes = GetFile(e.path());
        for (std::size_t at; (at = bytes.find(box.archive())) != std::string::npos;)
            bytes.replace(at, box.archive().size(), "ROOT/");
        out[rel] = bytes;
    }
    return out;
}

// The whole generated site archived by a crawl of four jobs, robots.txt
// honoured; with the folder it was made in, which its copies name.
bool MakeArchivedSite(const std::string& dir) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    const RunResult r = Crawl(box, server.port(), {"--jobs", "4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(box.archive() + "CRAWL.TEST/PRIVATE"));
    for (const std::string& q : server.requests())
        EXPECT_EQ(q.find("/private/"), std::string::npos) << q;
    EXPECT_NE(r.out.find("kept out by robots.txt"), std::string::npos) << r.out;
    // what many pages share crossed the proxy once in the crawl, whichever worker wanted it
    std::map<std::string, int> fetched;
    for (const std::string& q : server.requests()) ++fetched[q];
    EXPECT_EQ(fetched["www.crawl.test/logo.gif"], 1);
    for (int s = 0; s < kSections; ++s)
        EXPECT_EQ(fetched["www.crawl.test/sec" + std::to_string(s) + "/a/b/icon.png"], 1) << s;
    if (r.status != 0) return false;
    fs::copy(box.archive(), dir + "ARC", fs::copy_options::recursive);
    test::PutFile(dir + "made-in", box.archive());
    return true;
}

// Made once for every test of the program that starts from it (ctest's
// setup test); run by hand, it makes the site in a folder of its own.
TEST(MadeOnce, ArchivedSite) {
    EXPECT_TRUE(test::MakeOnce("ArchivedSite", MakeArchivedSite));
}

// The archived site copied into box's archive, as if archived there: the
// folder it was made in, which its pages name, is box's archive in the copy.
void CopyArchivedSite(const Sandbox& box) {
    const std::string dir = test::MadeOnce("ArchivedSite", MakeArchivedSite);
    const std::string madeIn = GetFile(dir + "made-in");
    fs::copy(dir + "ARC", box.archive(), fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(box.archive())) {
        const std::string ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".html" && ext != ".htm" && ext != ".css")) continue;
        std::string bytes = GetFile(e.path());
        bool named = false;
        for (std::size_t at; (at = bytes.find(madeIn)) != std::string::npos; named = true)
            bytes.replace(at, madeIn.size(), box.archive());
        if (named) test::PutFile(e.path(), bytes);
    }
}

TEST(Crawl, OneJobOrFourGiveTheSameArchiveAndRobotsTxtIsHonoured) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox one, four;
    // the four jobs' crawl is the one every test here starts from
    CopyArchivedSite(four);
    const RunResult a = Crawl(one, server.port(), {"--jobs", "1"});
    ASSERT_EQ(a.status, 0) << a.out << a.err.substr(0, 3000);

    const auto files = ArchiveFiles(one);
    EXPECT_EQ(files, ArchiveFiles(four));
    // front, sections and every page of them, robots.txt's section left out
    for (int s = 0; s < kSections; ++s)
        for (int p = 0; p < kPages; ++p) {
            const std::string copy =
                "CRAWL.TEST/SEC" + std::to_string(s) + "/A/B/PAGE" + std::to_string(p) + ".html";
            ASSERT_TRUE(files.count(copy)) << copy;
            EXPECT_NE(files.at(copy).find("Section " + std::to_string(s) + " page " +
                                          std::to_string(p) + " version 0"),
                      std::string::npos);
        }
    EXPECT_TRUE(files.count("CRAWL.TEST/Index.html"));
    EXPECT_FALSE(fs::exists(one.archive() + "CRAWL.TEST/PRIVATE"));
    for (const std::string& q : server.requests())
        EXPECT_EQ(q.find("/private/"), std::string::npos) << q;
    EXPECT_NE(a.out.find("kept out by robots.txt"), std::string::npos) << a.out;
    // the four jobs' entries all in the one catalogue
    std::size_t pages = 0;
    for (const auto& [rel, bytes] : files)
        pages += rel.size() > 5 && rel.rfind(".html") == rel.size() - 5;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((four.archive() + "catalogue.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM pages", -1, &count, nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(static_cast<std::size_t>(sqlite3_column_int64(count, 0)), pages);
    sqlite3_finalize(count);
    sqlite3_close(db);
    EXPECT_NE(a.out.find("exit status: 0"), std::string::npos);
}

// The export of a crawled archive, read back by others: Chromium from disk
// with the network off shows every image of every page, and the WARC file
// reads whole in warcio.
TEST(Crawl, TheExportOpensElsewhere) {
    const std::string node = VORLAN_NODE_DIR;
    if (!fs::exists(node + "/node_modules/warcio") ||
        !fs::exists(node + "/node_modules/playwright-core") || !fs::exists("/usr/bin/chromium") ||
        std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP()
            << "node, warcio, playwright-core or chromium missing (./vorlan test installs them)";
    Sandbox box;
    CopyArchivedSite(box);
    const auto archived = ArchiveFiles(box);
    const std::string out = box.root() + "exported", warc = box.root() + "archive.warc.gz";
    const RunResult e = box.Run(kProgram, {"--export", out, "--export-warc", warc});
    ASSERT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_EQ(ArchiveFiles(box), archived);  // the archive left as it is
    const RunResult check =
        box.Run("/usr/bin/node", {node + "/export_check.mjs", out, warc, "/usr/bin/chromium"}, {},
                240, "check");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    // a record for each file, and one more for each further address a
    // shared file was fetched from (one icon's bytes under every section's name)
    std::size_t records = archived.size();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((box.archive() + "provenance.sqlite3").c_str(), &db,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) - count(DISTINCT path) FROM resource_origins", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    records += static_cast<std::size_t>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_NE(check.out.find("\"resources\":" + std::to_string(records) + ","), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("\"warcinfo\":1"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"unshown\":[]"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("\"pages\":0"), std::string::npos) << check.out;
}

// --max-pages stops the crawl, and --wait spaces one worker's pages.
TEST(Crawl, TheLimitAndThePause) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    const RunResult r =
        Crawl(box, server.port(), {"--jobs", "1", "--max-pages", "3", "--wait", "0.2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 2000);
    EXPECT_NE(r.out.find("archived 3, "), std::string::npos) << r.out;
    // the pages' own requests, each at least the pause after the one before
    std::vector<std::chrono::steady_clock::time_point> pages;
    const auto requests = server.requestTimes();
    const auto names = server.requests();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == "www.crawl.test/" || names[k] == "www.crawl.test/sec0/" ||
            names[k] == "www.crawl.test/sec1/" || names[k] == "www.crawl.test/sec2/")
            pages.push_back(requests[k]);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t k = 1; k < pages.size(); ++k)
        EXPECT_GE(pages[k] - pages[k - 1], std::chrono::milliseconds(200));
}

// The processes whose parent is pid.
int ChildrenOf(pid_t pid) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = GetFile(e.path() / "stat");
        // "pid (name) state ppid ...": the name may hold spaces and parentheses
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream rest(stat.substr(end + 1));
        std::string state;
        long ppid = 0;
        n += (rest >> state >> ppid) && ppid == pid;
    }
    return n;
}

// A crawl starts no more workers, and engines, than it can ever have pages
// for (the addresses given when it follows no links, or its page limit),
// and by default no more than the cores it may run on.
TEST(Crawl, NoMoreWorkersStartThanThereCanBePagesOrCores) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int workers;
        bool oneCore = false;  // the run may use one core of the machine
    } cases[] = {
        {"NoLinksFollowed",
         {"--jobs", "4", "--follow", "0", kSite + PagePath(0, 1), kSite + PagePath(0, 2)},
         2},
        {"APageLimit",
         {"--jobs", "4", "--follow", "3", "--max-pages", "1", kSite + PagePath(0, 1)},
         1},
        {"OneCore", {"--follow", "1", kSite + PagePath(0, 1)}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedSite site;
        HostileServer server;
        site.Serve(server);
        std::atomic<pid_t> crawl{0};
        std::atomic<int> workers{-1};
        // counted while the first page is asked for: every worker has started by then
        server.On(
            "www.crawl.test" + PagePath(0, 1),
            [&, inner = HostileServer::Page(200, GeneratedSite::Page(0, 1, 0))](
                int fd, const std::string& host, const std::string& path, const std::string& head) {
                int none = -1;
                workers.compare_exchange_strong(none, ChildrenOf(crawl));
                inner(fd, host, path, head);
            });
        Sandbox box;
        std::vector<std::string> args = {"--archive", "--proxy",
                                         "http://127.0.0.1:" + std::to_string(server.port())};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // the run takes the mask of the thread that starts it
        cpu_set_t all, one;
        ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
        CPU_ZERO(&one);
        for (int k = 0; k < CPU_SETSIZE; ++k)
            if (CPU_ISSET(k, &all)) {
                CPU_SET(k, &one);
                break;
            }
        if (c.oneCore) {
            ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        }
        const RunResult r =
            box.Run(kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 200, "run", [&](pid_t pid) {
                crawl = pid;
                ::sched_setaffinity(0, sizeof all, &all);
            });
        EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 2000);
        EXPECT_NE(r.out.find(kSite + PagePath(0, 1) + ": saved "), std::string::npos) << r.out;
        EXPECT_EQ(workers, c.workers);
    }
}

// The summary counts an address that cannot be archived as refused, and
// the run fails.
TEST(Crawl, ARefusedAddressIsSummedUpAsSuch) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    server.On("www.crawl.test/find?x=1/2", HostileServer::Page(200, "<p>query</p>"));
    Sandbox box;
    const RunResult r = box.Run(
        kProgram,
        {"--archive", "--jobs", "1", "--follow", "0", "--proxy",
         "http://127.0.0.1:" + std::to_string(server.port()), kSite + "/find?x=1/2", kSite + "/"},
        {"QT_QPA_PLATFORM=offscreen"}, 200);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("archived 1, already archived 0, not on the site 0, refused 1, failed 0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("refused: " + kSite + "/find?x=1/2: not saved: Sorry. CGI queries"),
              std::string::npos)
        << r.out;
}

TEST(Crawl, AKilledWorkersPageIsTriedAgain) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    std::atomic<bool> killed{false};
    // the first request for this page takes its worker down, unanswered
    const std::string victim = PagePath(1, 3);
    server.On(
        "www.crawl.test" + victim,
        [&, inner = HostileServer::Page(200, GeneratedSite::Page(1, 3, 0))](
            int fd, const std::string& host, const std::string& path, const std::string& head) {
            if (!killed.exchange(true)) {
                const std::string jobs = box.home() + "/.local/share/webvorlan/jobs/";
                (void)!std::system(("pkill -KILL -f -- '--worker-store " + jobs + "'").c_str());
                return;
            }
            inner(fd, host, path, head);
        });
    // the victim's section alone
    const RunResult r = Crawl(box, server.port(), {"--jobs", "1"}, "/sec1/");
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 3000);
    EXPECT_TRUE(killed);
    EXPECT_NE(r.err.find("ended; trying again"), std::string::npos) << r.err.substr(0, 3000);
    EXPECT_NE(r.out.find(kSite + victim + ": saved "), std::string::npos) << r.out;
    // the page held behind the one under way when the worker went down,
    // and the one being rewritten, are archived too: each page once
    for (int p = 0; p < kPages; ++p) {
        const std::string line = kSite + PagePath(1, p) + ": saved ";
        const std::size_t at = r.out.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << r.out;
        if (at != std::string::npos) {
            EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << line;
        }
    }
    EXPECT_NE(r.out.find("failed 0"), std::string::npos) << r.out;
    // no copy left half-written: every offline copy has its whole page
    for (const auto& [rel, bytes] : ArchiveFiles(box))
        if (rel.find("/PAGE") != std::string::npos) {
            EXPECT_NE(bytes.find("</html>"), std::string::npos) << rel;
        }
}

// A worker on its own, handed input on its standard input.
RunResult RunWorker(const Sandbox& box, HostileServer& server, const std::string& input) {
    const std::string worker =
        "printf '%s' '" + input + "' | exec '" + kProgram + "' --archive-worker --worker-store '" +
        box.root() + "/w/registry.sqlite3' --archive-root '" + box.archive() +
        "' --proxy http://127.0.0.1:" + std::to_string(server.port()) + " --home about:blank";
    return box.Run("/bin/sh", {"-c", worker}, {"QT_QPA_PLATFORM=offscreen"}, 200);
}

// A worker given several addresses at once loads the next while the one
// before is saved and rewritten, and tells of each in the order given, each page's
// links before its end: one that ends at once (no web address) waits for
// the page before it.
TEST(Crawl, AWorkerTellsOfItsPagesInTheOrderGiven) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    const std::string input = kSite + "/\nftp://127.0.0.1/x\n" + kSite + "/sec0/\n";
    const RunResult r = RunWorker(box, server, input);
    ASSERT_EQ(r.status, 0) << r.out << r.err.substr(0, 2000);
    // each page's lines, up to its end
    std::vector<std::vector<std::string>> pages(1);
    std::vector<std::string> ends;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("done\t", 0) == 0) {
            ends.push_back(line);
            pages.emplace_back();
        } else if (line.rfind("link\t", 0) == 0 || line.rfind("guess\t", 0) == 0) {
            pages.back().push_back(line);
        }
    }
    ASSERT_EQ(ends.size(), 3u) << r.out;
    EXPECT_EQ(ends[0].rfind("done\t1\tsaved ", 0), 0u) << ends[0];
    EXPECT_EQ(ends[1].rfind("done\t2\t", 0), 0u) << ends[1];
    EXPECT_EQ(ends[2].rfind("done\t1\tsaved ", 0), 0u) << ends[2];
    auto has = [](const std::vector<std::string>& lines, const std::string& link) {
        return std::find(lines.begin(), lines.end(), "link\t" + link) != lines.end();
    };
    EXPECT_TRUE(has(pages[0], kSite + "/sec0/")) << r.out;
    EXPECT_FALSE(has(pages[0], kSite + PagePath(0, 0))) << r.out;
    EXPECT_TRUE(pages[1].empty()) << r.out;
    EXPECT_TRUE(has(pages[2], kSite + PagePath(0, 0))) << r.out;
    EXPECT_FALSE(has(pages[2], kSite + "/sec1/")) << r.out;
    EXPECT_TRUE(pages[3].empty()) << r.out;
    EXPECT_TRUE(fs::exists(box.archive() + "CRAWL.TEST/SEC0/Index.html"));
}

// An address handed again after its worker died may have its copy written
// by that worker, untold and uncatalogued: it is saved again, not skipped.
TEST(Crawl, AWorkerSavesAgainAPageHandedAgain) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    const std::string page = kSite + "/sec0/";
    const std::string input = page + "\n" + "again\t" + page + "\n" + page + "\n";
    const RunResult r = RunWorker(box, server, input);
    ASSERT_EQ(r.status, 0) << r.out << r.err.substr(0, 2000);
    std::vector<std::string> ends;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        if (line.rfind("done\t", 0) == 0) ends.push_back(line);
    ASSERT_EQ(ends.size(), 3u) << r.out;
    EXPECT_EQ(ends[0].rfind("done\t1\tsaved ", 0), 0u) << ends[0];
    EXPECT_EQ(ends[1].rfind("done\t1\tsaved ", 0), 0u) << ends[1];
    EXPECT_EQ(ends[2].rfind("done\t1\talready archived ", 0), 0u) << ends[2];
}

TEST(Crawl, RefreshSavesAgainExactlyThePageThatChanged) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    CopyArchivedSite(box);
    std::map<std::string, std::int64_t> before;
    auto stamps = [&] {
        std::map<std::string, std::int64_t> out;
        for (const auto& e : fs::recursive_directory_iterator(box.archive()))
            if (e.path().extension() == ".html") {
                struct stat st;
                ::stat(e.path().c_str(), &st);
                out[e.path()] = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
            }
        return out;
    };
    before = stamps();
    site.Change(PagePath(2, 7), GeneratedSite::Page(2, 7, 1));
    const std::size_t asked = server.requests().size();
    const RunResult r = Crawl(box, server.port(), {"--jobs", "2", "--refresh"});
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 3000);
    // an unchanged page costs its question alone, and its links are followed all the same
    std::map<std::string, int> times;
    const auto requests = server.requests();
    for (std::size_t k = asked; k < requests.size(); ++k) ++times[requests[k]];
    for (int s = 0; s < kSections; ++s)
        for (int p = 0; p < kPages; ++p)
            EXPECT_EQ(times["www.crawl.test" + PagePath(s, p)], s == 2 && p == 7 ? 2 : 1)
                << PagePath(s, p);
    EXPECT_EQ(times["www.crawl.test/sec1/a/b/icon.png"], 0);
    const auto after = stamps();
    const std::string changed = box.archive() + "CRAWL.TEST/SEC2/A/B/PAGE7.html";
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [path, stamp] : after)
        EXPECT_EQ(stamp != before.at(path), path == changed) << path;
    EXPECT_NE(GetFile(changed).find("Section 2 page 7 version 1"), std::string::npos);
    EXPECT_NE(r.out.find("(unchanged)"), std::string::npos) << r.out;
}

// The offline copies of an archive, by path below it.
std::set<std::string> OfflineCopies(const std::string& archive) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(archive))
        if (e.is_regular_file() && e.path().extension() == ".html")
            out.insert(fs::relative(e.path(), archive).string());
    return out;
}

// The paths the catalogue lists.
std::set<std::string> Catalogued(const std::string& archive) {
    std::set<std::string> out;
    sqlite3* db = nullptr;
    // as the program opens it, which takes up what a run killed left in its log
    if (sqlite3_open_v2((archive + "catalogue.sqlite3").c_str(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT path FROM pages", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Every page of `before` is still in the archive whole (its page's end
// last) and listed in the catalogue.
void ExpectStillWhole(const std::string& archive, const std::set<std::string>& before) {
    const std::set<std::string> listed = Catalogued(archive);
    for (const std::string& rel : before) {
        std::string bytes = GetFile(archive + rel);
        for (char& ch : bytes) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::size_t end = bytes.rfind("</BODY></HTML>");
        EXPECT_TRUE(end != std::string::npos &&
                    bytes.find_first_not_of("\r\n", end + 14) == std::string::npos)
            << rel << " is not whole: '" << bytes.substr(bytes.size() > 60 ? bytes.size() - 60 : 0)
            << "'";
        EXPECT_TRUE(listed.count(rel)) << rel << " is not in the catalogue";
        EXPECT_FALSE(fs::exists(archive + rel + ".before-refresh")) << rel;
    }
}

// A process number that no process has.
int EndedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::string Jobs(const Sandbox& box) {
    return box.home() + "/.local/share/webvorlan/jobs/";
}

// The body in one piece with no length told: it ends as the connection does.
HostileServer::Answer Untold(const std::string& body) {
    return [=](int fd, const std::string&, const std::string&, const std::string&) {
        HostileServer::Send(
            fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + body);
    };
}

// The body in ten pieces, a pause before each: a load that takes a while.
HostileServer::Answer Slowly(const std::string& body, std::chrono::milliseconds pause) {
    return [=](int fd, const std::string&, const std::string&, const std::string&) {
        HostileServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n");
        const std::size_t piece = body.size() / 10 + 1;
        for (std::size_t at = 0; at < body.size(); at += piece) {
            std::this_thread::sleep_for(pause);
            HostileServer::Send(fd, body.substr(at, piece));
        }
    };
}

std::string BigPage(std::size_t bytes) {
    std::string out = "<html><head><title>Big</title></head><body>";
    while (out.size() < bytes) out += "<p>" + std::string(1000, 'w') + "</p>\n";
    return out + "</body></html>";
}

// When each unanswered HEAD request came and was given up.
class HeadLog {
  public:
    using Time = std::chrono::steady_clock::time_point;
    void Add(Time asked) {
        std::lock_guard<std::mutex> lock(mutex_);
        spans_.emplace_back(asked, std::chrono::steady_clock::now());
    }
    std::vector<std::pair<Time, Time>> Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::sort(spans_.begin(), spans_.end());
        return spans_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<Time, Time>> spans_;
};

HeadLog& HeadsUnanswered() {
    static HeadLog log;
    return log;
}

struct RunCase {
    const char* name;
    std::vector<std::string> args;  // after --archive and the proxy
    std::vector<std::string> addresses;
    int exit;
    // a path of the site and what follows "ADDRESS: " on its line; "" for
    // an address that must have no line
    std::vector<std::pair<std::string, std::string>> lines;
    std::function<void(HostileServer&)> serve = nullptr;  // the case's own answers
    std::function<void(const Sandbox&)> prepare = nullptr;
    std::function<void(const Sandbox&, const RunResult&, HostileServer&)> check = nullptr;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

bool RequestedWithGet(HostileServer& server, const std::string& path) {
    for (const std::string& q : server.requests())
        if (q == "www.crawl.test" + path) return true;
    return false;
}

const std::string kOld = "archived before as .*|already archived .*";

const std::vector<RunCase>& RunCases() {
    static const std::vector<RunCase> cases = {
        {"ARobotsTxtOverTheLimitIsObeyedAsFarAsItWasRead",
         {"--follow", "1", "--jobs", "2"},
         {"/"},
         0,
         {{"/", "already archived .*"},
          {"/sec0/", "already archived .*"},
          {"/sec1/", ""},
          {"/sec2/", "already archived .*"},
          {"/private/", "saved .*/CRAWL.TEST/PRIVATE/Index\\.html"}},
         [](HostileServer& s) {
             std::string text = "User-agent: *\nDisallow: /sec1/\n";
             while (text.size() < (33u << 20)) text += "#" + std::string(1022, 'c') + "\n";
             s.On("www.crawl.test/robots.txt",
                  HostileServer::Page(200, text + "Disallow: /sec2/\n", "text/plain"));
         },
         nullptr,
         [](const Sandbox&, const RunResult& r, HostileServer&) {
             EXPECT_NE(r.out.find(", 1 kept out by robots.txt"), std::string::npos);
             EXPECT_EQ(r.out.find("robots.txt:"), std::string::npos);
         }},
        {"ARobotsTxtTooSlowKeepsOutAllButTheAddressesGiven",
         {"--follow", "1", "--request-timeout", "0.5"},
         {"/"},
         0,
         {{"/", "already archived .*"}, {"/sec0/", ""}, {"/private/", ""}},
         [](HostileServer& s) {
             s.On("www.crawl.test/robots.txt",
                  HostileServer::Drip("User-agent: *\nDisallow: /private/\n", 100ms));
         },
         nullptr,
         [](const Sandbox&, const RunResult& r, HostileServer& s) {
             EXPECT_NE(r.out.find("\nrobots.txt: http://www.crawl.test/robots.txt could not be "
                                  "read (no whole answer in 1 s): nothing of the site but the "
                                  "addresses given is archived\n"),
                       std::string::npos);
             EXPECT_FALSE(RequestedWithGet(s, "/sec0/"));
             // the time told counts the wait for robots.txt
             std::smatch m;
             ASSERT_TRUE(std::regex_search(r.out, m, std::regex(" in ([0-9.]+) s \\(")));
             EXPECT_GE(std::stod(m[1]), 0.5);
         }},
        {"ARobotsTxtServerErrorKeepsOutAllButTheAddressesGiven",
         {"--follow", "1"},
         {"/", "/sec2/"},
         0,
         {{"/", "already archived .*"}, {"/sec2/", "already archived .*"}, {"/sec0/", ""}},
         [](HostileServer& s) {
             s.On("www.crawl.test/robots.txt", HostileServer::Page(503, "later", "text/plain"));
         },
         nullptr,
         [](const Sandbox&, const RunResult& r, HostileServer& s) {
             EXPECT_NE(r.out.find("could not be read (the server answered 503)"),
                       std::string::npos);
             EXPECT_FALSE(RequestedWithGet(s, "/sec1/"));
         }},
        {"AnUnreachableRobotsTxtKeepsOutAllButTheAddressesGiven",
         {"--follow", "1"},
         {"/"},
         0,
         {{"/", "already archived .*"}, {"/sec0/", ""}},
         [](HostileServer& s) { s.On("www.crawl.test/robots.txt", HostileServer::Reset()); },
         nullptr,
         [](const Sandbox&, const RunResult& r, HostileServer&) {
             EXPECT_NE(
                 r.out.find("\nrobots.txt: http://www.crawl.test/robots.txt could not be read"),
                 std::string::npos);
         }},
        {"NoRobotsTxtMeansNoRules",
         {"--follow", "1"},
         {"/"},
         0,
         {{"/", "already archived .*"},
          {"/sec0/", "already archived .*"},
          {"/private/", "saved .*/CRAWL.TEST/PRIVATE/Index\\.html"}},
         [](HostileServer& s) {
             s.On("www.crawl.test/robots.txt", HostileServer::Page(404, "none", "text/plain"));
         },
         nullptr,
         [](const Sandbox&, const RunResult& r, HostileServer&) {
             EXPECT_EQ(r.out.find("robots.txt"), std::string::npos) << r.out;
         }},
        {"APageLargerThanTheLimitIsRefused",
         {"--follow", "0", "--max-page-size", "1"},
         {"/big-told.html", "/big-untold.html", "/sec0/a/b/page1.html", "/fits.html"},
         1,
         {{"/big-told.html", "not saved: the page is larger than 1 MB"},
          {"/big-untold.html", "not saved: the page is larger than 1 MB"},
          {"/sec0/a/b/page1.html", "already archived .*"},
          {"/fits.html", "saved .*/CRAWL.TEST/FITS\\.html"}},
         [](HostileServer& s) {
             s.On("www.crawl.test/big-told.html", HostileServer::Page(200, BigPage(6u << 20)));
             s.On("www.crawl.test/big-untold.html", Untold(BigPage(6u << 20)));
             s.On("www.crawl.test/fits.html", HostileServer::Page(200, BigPage(300u << 10)));
         },
         nullptr,
         [](const Sandbox& box, const RunResult& r, HostileServer&) {
             EXPECT_FALSE(fs::exists(box.archive() + "CRAWL.TEST/BIG-TOLD.htm"));
             EXPECT_FALSE(fs::exists(box.archive() + "CRAWL.TEST/BIG-UNTOLD.html"));
             EXPECT_NE(r.out.find("failed: http://www.crawl.test/big-told.html: not saved: the "
                                  "page is larger than 1 MB"),
                       std::string::npos);
         }},
        // what a worker reads while it loads a page is that page's alone: the
        // next page loads once it has ended, its rewrite's reading aside
        {"PagesNearTheLimitEachFitOneAfterTheOther",
         {"--follow", "0", "--max-page-size", "1", "--jobs", "1"},
         {"/near1.html", "/near2.html", "/near3.html"},
         0,
         {{"/near1.html", "saved .*/CRAWL.TEST/NEAR1\\.html"},
          {"/near2.html", "saved .*/CRAWL.TEST/NEAR2\\.html"},
          {"/near3.html", "saved .*/CRAWL.TEST/NEAR3\\.html"}},
         [](HostileServer& s) {
             for (const char* p : {"/near1.html", "/near2.html", "/near3.html"})
                 s.On(std::string("www.crawl.test") + p, Slowly(BigPage(600u << 10), 30ms));
         }},
        // a page saved asks for nothing more while the next one loads
        {"APageThatKeepsAskingIsQuietOnceSaved",
         {"--follow", "0", "--max-page-size", "1", "--jobs", "1"},
         {"/poller.html", "/near1.html"},
         0,
         {{"/poller.html", "saved .*/CRAWL.TEST/POLLER\\.html"},
          {"/near1.html", "saved .*/CRAWL.TEST/NEAR1\\.html"}},
         [](HostileServer& s) {
             s.On("www.crawl.test/poller.html",
                  HostileServer::Page(200,
                                      "<html><head><title>Poller</title></head><body><p>news</p>"
                                      "<script>setInterval(function () { fetch('/blob.bin', "
                                      "{cache: 'no-store'}); }, 20);</script></body></html>"));
             s.On("www.crawl.test/blob.bin",
                  HostileServer::Page(200, std::string(250u << 10, 'b'), "application/octet-stream",
                                      "Cache-Control: no-store\r\n"));
             // long enough for a hidden page's timer, which fires once a
             // second, to ask more than twice
             s.On("www.crawl.test/near1.html", Slowly(BigPage(600u << 10), 250ms));
         },
         nullptr,
         [](const Sandbox&, const RunResult&, HostileServer& s) {
             // only while it loaded and saved
             int asked = 0;
             for (const std::string& r : s.requests()) asked += r == "www.crawl.test/blob.bin";
             EXPECT_LE(asked, 2);
         }},
        // the setting, and the run without a crawl
        {"TheLimitIsASettingOfTheProgram",
         {},
         {"/big-untold.html", "/fits.html"},
         1,
         {{"/big-untold.html", "not saved: the page is larger than 2 MB"},
          {"/fits.html", "saved .*/CRAWL.TEST/FITS\\.html"}},
         [](HostileServer& s) {
             s.On("www.crawl.test/big-untold.html", Untold(BigPage(8u << 20)));
             s.On("www.crawl.test/fits.html", HostileServer::Page(200, BigPage(1u << 20)));
         },
         [](const Sandbox& box) {
             cRegistry reg(box.home() + "/.config/webvorlan/registry.sqlite3");
             reg.ClassKey = HKEY_CURRENT_USER;
             reg.SectionKey = kSettingsKey;
             reg.ValueKey = "Page Size Limit";
             reg.ValueType = REG_SZ;
             reg.SetValue(std::string("2"));
         }},
        {"AServerThatNeverAnswersAHeadHoldsNothingUp",
         {"--follow", "3", "--jobs", "2", "--request-timeout", "2"},
         {"/"},
         0,
         {{"/", "already archived .*"},
          {"/sec1/a/b/page19.html", "saved .*/SEC1/A/B/PAGE19\\.html"},
          // a folder and a page guessed from the site's index
          {"/sec1/a/", "not on the site \\(guessed from the index\\)"},
          {"/page7.html", "not on the site \\(guessed from the index\\)"}},
         [](HostileServer& s) {
             s.OnAnyOther([inner = HostileServer::NoAnswerToHead(HostileServer::Page(
                               404, "not here", "text/plain"))](int fd, const std::string& host,
                                                                const std::string& path,
                                                                const std::string& head) {
                 const auto asked = std::chrono::steady_clock::now();
                 inner(fd, host, path, head);
                 if (head.rfind("HEAD ", 0) == 0) HeadsUnanswered().Add(asked);
             });
         },
         [](const Sandbox& box) {
             // pages saved anew give addresses to guess
             fs::remove_all(box.archive() + "CRAWL.TEST/SEC1");
             fs::remove_all(box.archive() + "CRAWL.TEST/SEC2");
         },
         [](const Sandbox&, const RunResult& r, HostileServer& s) {
             EXPECT_NE(r.out.find("not on the site 22, "), std::string::npos);
             // while the first check waited, the workers took other pages
             const auto heads = HeadsUnanswered().Get();
             ASSERT_FALSE(heads.empty());
             const auto [from, to] = heads.front();
             const auto names = s.requests();
             const auto times = s.requestTimes();
             std::size_t pages = 0;
             for (std::size_t k = 0; k < names.size(); ++k)
                 pages += times[k] > from && times[k] < to &&
                          names[k].rfind("www.crawl.test/sec", 0) == 0 &&
                          names[k].find(".html") != std::string::npos;
             EXPECT_GE(pages, 3u);
         }},
        {"AGuessTheSiteDoesNotHaveIsSaidToBeOne",
         {"--follow", "3", "--jobs", "2"},
         {"/"},
         0,
         {{"/", "already archived .*"},
          {"/page7.html", "not on the site \\(guessed from the index\\)"}},
         nullptr,
         [](const Sandbox& box) {
             // pages saved anew give addresses to guess
             fs::remove_all(box.archive() + "CRAWL.TEST/SEC1");
         },
         [](const Sandbox&, const RunResult& r, HostileServer&) {
             std::smatch m;
             ASSERT_TRUE(std::regex_search(r.out, m, std::regex("not on the site ([0-9]+), ")));
             EXPECT_GT(std::stoi(m[1]), 0);
             // each told as a guess, none as a failure
             std::size_t told = 0;
             for (std::size_t at = r.out.find(": not on the site (guessed from the index)\n");
                  at != std::string::npos;
                  at = r.out.find(": not on the site (guessed from the index)\n", at + 1))
                 ++told;
             EXPECT_EQ(told, static_cast<std::size_t>(std::stoi(m[1])));
             EXPECT_EQ(r.out.find("failed: "), std::string::npos);
             EXPECT_EQ(r.out.find("answered 404"), std::string::npos);
         }},
        // a server that tells no date cannot say the page is unchanged: the
        // page is saved again, and the line says why
        {"ARefreshSaysWhenTheServerGivesNothingToCompareWith",
         {"--follow", "0", "--refresh"},
         {PagePath(0, 1), PagePath(0, 2), PagePath(0, 3)},
         0,
         {{PagePath(0, 1),
           "saved .*/SEC0/A/B/PAGE1\\.html \\(saved again: the server gives no date or tag to "
           "compare with\\)"},
          {PagePath(0, 2),
           "saved .*/SEC0/A/B/PAGE2\\.html \\(saved again: the server gives no date to compare "
           "with\\)"},
          {PagePath(0, 3), "already archived .*/SEC0/A/B/PAGE3\\.html \\(unchanged\\)"}},
         [](HostileServer& s) {
             s.On("www.crawl.test" + PagePath(0, 1),
                  HostileServer::Page(200, GeneratedSite::Page(0, 1, 1)));
             s.On("www.crawl.test" + PagePath(0, 2),
                  HostileServer::Page(200, GeneratedSite::Page(0, 2, 1), "text/html",
                                      "ETag: \"v1\"\r\n"));
         },
         nullptr,
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             EXPECT_NE(GetFile(box.archive() + "CRAWL.TEST/SEC0/A/B/PAGE1.html").find(" version 1"),
                       std::string::npos);
         }},
        {"TheJobsOfKilledCrawlsAreSwept",
         {"--follow", "0"},
         {"/"},
         0,
         {{"/", "already archived .*"}},
         nullptr,
         [](const Sandbox& box) {
             test::PutFile(Jobs(box) + std::to_string(EndedProcess()) + "/0/registry.sqlite3", "x");
             test::PutFile(Jobs(box) + std::to_string(::getpid()) + "/0/registry.sqlite3", "x");
         },
         [](const Sandbox& box, const RunResult&, HostileServer&) {
             // this test's own stays: its process is alive
             EXPECT_EQ(test::Names(Jobs(box)), std::set<std::string>{std::to_string(::getpid())});
         }},
        {"ACopySetAsideByARefreshCutShortIsPutBack",
         {"--follow", "0"},
         {"/"},
         0,
         {{"/", "already archived .*"}},
         nullptr,
         [](const Sandbox& box) {
             const std::string b = box.archive() + "CRAWL.TEST/SEC0/A/B/";
             fs::rename(b + "PAGE3.html", b + "PAGE3.html.before-refresh");
             fs::copy_file(b + "PAGE4.html", b + "PAGE4.html.before-refresh");
         },
         [](const Sandbox&, const RunResult& r, HostileServer&) {
             EXPECT_NE(r.err.find("SEC0/A/B/PAGE3.html was put back"), std::string::npos) << r.err;
         }},
    };
    return cases;
}

class CrawlRun : public testing::TestWithParam<RunCase> {};

TEST_P(CrawlRun, Case) {
    const RunCase& c = GetParam();
    Sandbox box;
    CopyArchivedSite(box);
    const std::set<std::string> before = OfflineCopies(box.archive());
    ASSERT_GT(before.size(), 60u);
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    if (c.serve) c.serve(server);
    if (c.prepare) c.prepare(box);
    std::vector<std::string> args = {"--archive", "--proxy",
                                     "http://127.0.0.1:" + std::to_string(server.port())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (const std::string& a : c.addresses) args.push_back(kSite + a);
    const RunResult r = box.Run(kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 200);
    SCOPED_TRACE("output:\n" + r.out + "\nerrors:\n" + r.err.substr(0, 3000));
    EXPECT_EQ(r.status, c.exit);
    for (const auto& [path, expected] : c.lines) {
        const std::string shown = kSite + path + ": ";
        std::string line;
        bool found = false;
        for (std::size_t at = 0; at < r.out.size();) {
            const std::size_t end = r.out.find('\n', at);
            const std::string l = r.out.substr(at, end - at);
            if (l.rfind(shown, 0) == 0) {
                line = l.substr(shown.size());
                found = true;
            }
            at = end == std::string::npos ? r.out.size() : end + 1;
        }
        if (expected.empty())
            EXPECT_FALSE(found) << path << ": '" << line << "'";
        else
            EXPECT_TRUE(found && std::regex_match(line, std::regex(expected)))
                << path << ": '" << line << "' is not '" << expected << "'";
    }
    ExpectStillWhole(box.archive(), before);
    if (c.check) c.check(box, r, server);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrawlRun, testing::ValuesIn(RunCases()),
                         [](const testing::TestParamInfo<RunCase>& i) { return i.param.name; });

// Returns once the process catches signal (or has ended, or 10 s passed).
void WaitUntilCaught(pid_t pid, int signal) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        if (!status) return;
        bool caught = false;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                caught = (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
        if (caught) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A refresh that saves every page again, cut short at moments spread over
// its run by Ctrl+C (to the whole group, as a terminal sends it), a request
// to end (to the crawl alone) and kill -9: after each, every page archived
// before is whole and catalogued, and a last run to the end saves them all.
TEST(Crawl, ARefreshCutShortAtAnyMomentLosesNoCopy) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    CopyArchivedSite(box);
    const std::set<std::string> before = OfflineCopies(box.archive());
    ASSERT_GT(before.size(), 60u);
    for (int s = 0; s < kSections; ++s)
        for (int p = 0; p < kPages; ++p) site.Change(PagePath(s, p), GeneratedSite::Page(s, p, 1));
    const std::vector<std::string> args = {
        "--archive", "--proxy",   "http://127.0.0.1:" + std::to_string(server.port()),
        "--follow",  "3",         "--jobs",
        "4",         "--refresh", kSite + "/"};
    struct Round {
        int signal;
        bool group;
        int afterMs;
    } rounds[] = {{SIGINT, true, 150},  {SIGKILL, true, 300}, {SIGTERM, false, 450},
                  {SIGINT, true, 600},  {SIGKILL, true, 750}, {SIGTERM, false, 900},
                  {SIGINT, true, 1050}, {SIGKILL, true, 1200}};
    int cutShort = 0;
    for (const Round& round : rounds) {
        const RunResult r =
            box.Run(kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 60, "refresh", [&](pid_t pid) {
                // the moments count from the crawl's start, not the program's
                // load, which a busy machine stretches
                if (round.signal != SIGKILL) WaitUntilCaught(pid, round.signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(round.afterMs));
                ::kill(round.group ? -pid : pid, round.signal);
            });
        SCOPED_TRACE(std::string(strsignal(round.signal)) + " after " +
                     std::to_string(round.afterMs) + " ms:\n" + r.out + r.err.substr(0, 2000));
        // a run that ended before the signal came is whole too
        if (r.status != 0) {
            ++cutShort;
            EXPECT_EQ(r.status, round.signal == SIGKILL ? 128 + SIGKILL : 130);
        }
        if (round.signal != SIGKILL && r.status == 130) {
            EXPECT_NE(r.out.find(std::string("\ninterrupted by ") +
                                 (round.signal == SIGINT ? "SIGINT" : "SIGTERM") + ": "),
                      std::string::npos);
            EXPECT_NE(r.out.find("\nexit status: 130\n"), std::string::npos);
        }
        ExpectStillWhole(box.archive(), before);
    }
    EXPECT_GE(cutShort, 4);  // the later ones may come after the end
    const RunResult last = box.Run(kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 120, "last");
    EXPECT_EQ(last.status, 0) << last.out << last.err.substr(0, 2000);
    ExpectStillWhole(box.archive(), before);
    for (const std::string& rel : before)
        if (rel.find("/PAGE") != std::string::npos) {
            EXPECT_NE(GetFile(box.archive() + rel).find(" version 1"), std::string::npos) << rel;
        }
    // the folders the killed runs kept for their workers are gone too
    EXPECT_TRUE(!fs::exists(Jobs(box)) || test::Names(Jobs(box)).empty());
}

}  // namespace
}  // namespace vorlan
