// What the window's own heap keeps per page archived: a reading session on
// the window's Form1 and the real engine, first archiving new pages (each
// saved, rewritten, indexed and catalogued), then visiting the same pages
// again, which the automatic save leaves as archived. The revisits are the
// baseline of the same run: the engine's own keeping of what it has shown.
// The pages are those saved from real sites, each at several addresses of
// the bench's own site, or generated ones where there are none.
//   bench_heap [PAGES] [generated]   (100 by default, after 20 to warm up)
#include <malloc.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/BigPages.h"
#include "bench/SaveClock.h"
#include "platform/files/Module1.h"
#include "shell/qt/App.h"
#include "tests/support/SampleSite.h"

using namespace vorlan;

namespace {

// The bytes the process's heap holds, once what is free has been handed back.
double HeapMiB() {
    ::malloc_trim(0);
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
    const int warm = 20;
    const std::string dir = bench::FreshDir("heap");
    // the engine's profile and the program's data in the bench's own folder
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir + "cache").c_str(), 1);
    const std::filesystem::path served = dir + "served";
    bench::WriteSiteFiles(served);
    std::vector<std::string> real;
#ifdef VORLAN_CORPUS_DIR
    if (!(argc > 2 && std::string(argv[2]) == "generated"))
        for (const auto& e : std::filesystem::directory_iterator(VORLAN_CORPUS_DIR))
            if (e.path().extension() == ".html") real.push_back(e.path().string());
    std::sort(real.begin(), real.end());
#endif
    std::vector<std::string> urls;
    for (int k = 0; k < warm + pages; ++k) {
        const std::string name = "page" + std::to_string(k);
        if (real.empty()) {
            urls.push_back(bench::WriteNewsPage(served, name, 60000, nullptr, nullptr, true));
            continue;
        }
        std::string html;
        ReadTextFile(real[static_cast<std::size_t>(k) % real.size()], html);
        bench::WriteFile(served / bench::kBigSite / "news" / (name + ".html"), html);
        urls.push_back("http://" + std::string(bench::kBigSite) + "/news/" + name + ".html");
    }
    std::printf("%d pages %s\n", warm + pages,
                real.empty() ? "generated" : "saved from real sites, each at several addresses");

    bench::PrepareOffscreenEngine();
    QApplication qapp(argc, argv);
    SampleSite site({"--root", served.string()});
    if (site.port() <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    // as the window runs: a profile kept on disk, the saved copies shown in
    // the hidden browser
    AppOptions o = bench::HeadlessOptions(dir, "about:blank", site.port());
    o.offTheRecord = false;
    int failed = 0;
    double start = 0, archived = 0, revisited = 0;
    {
        WebVorlanApp app(o);
        app.browser2().ShowSavedCopies(true);
        app.Start();
        auto visit = [&](const std::string& url, SaveOutcome::Kind expected) {
            bool message = false;
            app.ArchiveOne(url, 120000, &message);
            if (!app.lastOutcome() || app.lastOutcome()->kind != expected) {
                std::fprintf(stderr, "%s did not end as expected\n", url.c_str());
                ++failed;
            }
        };
        for (int k = 0; k < warm; ++k)
            visit(urls[static_cast<std::size_t>(k)], SaveOutcome::Kind::kSaved);
        app.FlushCatalogue();
        start = HeapMiB();
        for (int k = warm; k < warm + pages; ++k)
            visit(urls[static_cast<std::size_t>(k)], SaveOutcome::Kind::kSaved);
        app.FlushCatalogue();
        archived = HeapMiB();
        // for a heap profiler: what is alive now shows as never freed
        if (std::getenv("VORLAN_BENCH_EXIT_ARCHIVED")) std::_Exit(0);
        for (int k = warm; k < warm + pages; ++k)
            visit(urls[static_cast<std::size_t>(k)], SaveOutcome::Kind::kAlreadyArchived);
        app.FlushCatalogue();
        revisited = HeapMiB();
    }
    const double perArchived = (archived - start) * 100.0 / pages;
    const double perVisit = (revisited - archived) * 100.0 / pages;
    std::printf("heap after %d pages to warm up: %.1f MiB\n", warm, start);
    std::printf("archiving %d new pages:   %+.2f MiB = %+.2f MiB per 100 pages\n", pages,
                archived - start, perArchived);
    std::printf("revisiting them (kept):   %+.2f MiB = %+.2f MiB per 100 visits\n",
                revisited - archived, perVisit);
    std::printf("per 100 pages archived against per 100 visits: %.2f MiB / %.2f MiB", perArchived,
                perVisit);
    if (perVisit > 0.05) std::printf(" = %.1f x", perArchived / perVisit);
    std::printf("; target <= 5 MiB per 100 pages archived\n");
    if (!std::getenv("VORLAN_BENCH_KEEP")) std::filesystem::remove_all(dir);
    return failed ? 1 : 0;
}
