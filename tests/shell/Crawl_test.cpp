// The crawl of the real program over a generated site served on loopback:
// sections three folders deep, section folder links, file names shared by
// many pages, and a robots.txt that keeps one section out.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/GeneratedSite.h"
#include "tests/support/HostileServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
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
RunResult Crawl(const Sandbox& box, int port, std::vector<std::string> more) {
    std::vector<std::string> args = {"--archive", "--proxy",
                                     "http://127.0.0.1:" + std::to_string(port), "--follow", "3"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(kSite + "/");
    return box.Run(kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 280);
}

// The offline copies and shared files, by path below the archive, with the
// archive's own folder written as ROOT.
std::map<std::string, std::string> ArchiveFiles(const Sandbox& box) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(box.archive())) {
        const std::string rel = fs::relative(e.path(), box.archive()).string();
        if (!e.is_regular_file() || rel == "catalogue.sqlite3" ||
            rel.rfind("catalogue.sqlite3", 0) == 0 || e.path().extension() == ".htm" ||
            rel.find("_files/") != std::string::npos)
            continue;
        std::string bytes = GetFile(e.path());
        for (std::size_t at; (at = bytes.find(box.archive())) != std::string::npos;)
            bytes.replace(at, box.archive().size(), "ROOT/");
        out[rel] = bytes;
    }
    return out;
}

TEST(Crawl, OneJobOrFourGiveTheSameArchiveAndRobotsTxtIsHonoured) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox one, four;
    RunResult a, b;
    {  // the two crawls at once, each in its own sandbox
        std::thread other([&] { b = Crawl(four, server.port(), {"--jobs", "4"}); });
        a = Crawl(one, server.port(), {"--jobs", "1"});
        other.join();
    }
    ASSERT_EQ(a.status, 0) << a.out << a.err.substr(0, 3000);
    ASSERT_EQ(b.status, 0) << b.out << b.err.substr(0, 3000);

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
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    ASSERT_EQ(Crawl(box, server.port(), {"--jobs", "2"}).status, 0);
    const auto archived = ArchiveFiles(box);
    const std::string out = box.root() + "exported", warc = box.root() + "archive.warc.gz";
    const RunResult e = box.Run(kProgram, {"--export", out, "--export-warc", warc});
    ASSERT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_EQ(ArchiveFiles(box), archived);  // the archive left as it is
    const RunResult check =
        box.Run("/usr/bin/node", {node + "/export_check.mjs", out, warc, "/usr/bin/chromium"}, {},
                240, "check");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    const std::size_t files = archived.size();
    EXPECT_NE(check.out.find("\"resources\":" + std::to_string(files) + ","), std::string::npos)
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
        Crawl(box, server.port(), {"--jobs", "1", "--max-pages", "3", "--wait", "0.4"});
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
        EXPECT_GE(pages[k] - pages[k - 1], std::chrono::milliseconds(400));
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
    const RunResult r = Crawl(box, server.port(), {"--jobs", "1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 3000);
    EXPECT_TRUE(killed);
    EXPECT_NE(r.err.find("ended; trying again"), std::string::npos) << r.err.substr(0, 3000);
    EXPECT_NE(r.out.find(kSite + victim + ": saved "), std::string::npos) << r.out;
    // no copy left half-written: every offline copy has its whole page
    for (const auto& [rel, bytes] : ArchiveFiles(box))
        if (rel.find("/PAGE") != std::string::npos) {
            EXPECT_NE(bytes.find("</html>"), std::string::npos) << rel;
        }
}

TEST(Crawl, RefreshSavesAgainExactlyThePageThatChanged) {
    GeneratedSite site;
    HostileServer server;
    site.Serve(server);
    Sandbox box;
    ASSERT_EQ(Crawl(box, server.port(), {"--jobs", "2"}).status, 0);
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
    const RunResult r = Crawl(box, server.port(), {"--jobs", "2", "--refresh"});
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 3000);
    const auto after = stamps();
    const std::string changed = box.archive() + "CRAWL.TEST/SEC2/A/B/PAGE7.html";
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [path, stamp] : after)
        EXPECT_EQ(stamp != before.at(path), path == changed) << path;
    EXPECT_NE(GetFile(changed).find("Section 2 page 7 version 1"), std::string::npos);
    EXPECT_NE(r.out.find("(unchanged)"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vorlan
