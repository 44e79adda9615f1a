// A headless run stopped by Ctrl+C or SIGTERM: what was saved stays saved
// and recorded, the page under way is given up, and the run says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/HostileServer.h"
#include "tests/support/ProgramRun.h"

namespace vorlan {
namespace {

using test::GetFile;
using test::HostileServer;
using test::RunResult;
using test::Sandbox;

// Runs the program headless against a local server whose second page stalls, interrupts it once by
// each of two signals, and checks what it printed, the file it saved and its catalogue. The signal
// is sent only after polling the run's output, so that one page is finished and another is
// pending. One server serves both runs, while each run has its own sandbox, so the row count
// starts afresh.
const std::string kSite = "http://www.stopped.test";

std::string Article(const std::string& words) {
    return "<html><head><title>" + words + "</title></head><body><p>" + words +
           " in its own words.</p></body></html>";
}

// Returns -1 when the database can't be opened or queried, which keeps a missing or broken
// catalogue distinct from an empty one (0). Opening read-only also means a missing file is not
// created by the check itself.
int CatalogueRows(const std::string& file) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pages", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    // SQLite can hand back a handle even when opening fails, so the close stands outside the
    // success branch; closing null does nothing.
    sqlite3_close(db);
    return n;
}

TEST(Interrupt, AStoppedRunSaysWhatItDidNotArchive) {
    HostileServer server;
    server.On("www.stopped.test/first.html", HostileServer::Page(200, Article("First told")));
    server.On("www.stopped.test/stalls.html", HostileServer::Stall(Article("Never told")));
    server.On("www.stopped.test/last.html", HostileServer::Page(200, Article("Last told")));
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        Sandbox box;
        const RunResult r = box.Run(
            VORLAN_PROGRAM,
            {"--archive", "--proxy", "http://127.0.0.1:" + std::to_string(server.port()),
             kSite + "/first.html", kSite + "/stalls.html", kSite + "/last.html",
             kSite + "/stalls.html"},
            {"QT_QPA_PLATFORM=offscreen"}, 120, "run", [&](pid_t pid) {
                // once the first is saved, the second is under way
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                // After 60 seconds the loop gives up and the signal goes out anyway, so a run that
                // never saves fails the checks below instead of hanging here.
                while (GetFile(box.root() + "/run.out").find("first.html: saved") ==
                           std::string::npos &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::kill(pid, signal);
            });
        // Both signals must give 130, the shell's usual 128 + 2 for SIGINT; SIGTERM does not get
        // its own 143.
        EXPECT_EQ(r.status, 130) << r.out << r.err;
        EXPECT_NE(r.out.find(kSite + "/first.html: saved "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(kSite + "/stalls.html: not saved: the run was interrupted\n"),
                  std::string::npos)
            << r.out;
        // The page never begun gets no line of its own and shows only in the total.
        EXPECT_EQ(r.out.find("last.html:"), std::string::npos) << r.out;
        // Four addresses are passed but stalls.html is there twice, so the total is 3; stalls.html
        // and last.html are the 2 not archived.
        EXPECT_NE(r.out.find("interrupted by " + name +
                             ": 2 of 3 addresses not archived\n"
                             "archive: "),
                  std::string::npos)
            << r.out;
        // the page saved before is whole and recorded; nothing of the other
        const std::string saved = kSite + "/first.html: saved ";
        // When the text is absent, find gives npos and the sum wraps round to saved.size() - 1, so
        // the assertion compares with the same wrapped sum, not with npos.
        const std::size_t at = r.out.find(saved) + saved.size();
        ASSERT_NE(at, std::string::npos + saved.size());
        EXPECT_NE(GetFile(r.out.substr(at, r.out.find('\n', at) - at)).find("First told"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(CatalogueRows(box.archive() + "catalogue.sqlite3"), 1);
    }
}

}  // namespace
}  // namespace vorlan
