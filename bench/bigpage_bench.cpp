// The program's own work after the engine's save (the saved copy's parse,
// the resources' gathering, the rewrite, the index and the catalogue's
// entry) against the engine's save of the same page, in one run on the real
// engine: a page of 20,000 distinct links, and news pages of 1, 10 and 50 MB
// whose stories each bring an image and three links. The first save of each
// page reads its resources from the local server; a repeat finds them kept.
//   bench_bigpage [MB...]   (the sizes of the news pages; 1 10 50 by default,
//                            0 for the page of links alone)
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/BigPages.h"
#include "bench/SaveClock.h"
#include "shell/qt/App.h"
#include "tests/support/SampleSite.h"

using namespace vorlan;

namespace {

struct Figures {
    double engine = -1, own = -1, catalogue = 0;
};

// One save of url; false when it did not end saved.
bool SaveOnce(WebVorlanApp& app, bench::SaveClock& clock, const std::string& url, Figures& f) {
    clock.Reset();
    bool message = false;
    const std::string final = app.ArchiveOne(url, 600000, &message);
    if (!app.lastOutcome() || app.lastOutcome()->kind != SaveOutcome::Kind::kSaved ||
        clock.lastMs < 0) {
        std::fprintf(stderr, "%s ended with '%s'\n", url.c_str(), final.c_str());
        return false;
    }
    f.own = clock.OwnWithCatalogueMs(app);
    f.engine = clock.engineMs;
    f.catalogue = clock.catalogueMs;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1, 10, 50};

    const std::string dir = bench::FreshDir("bigpage");
    const std::filesystem::path served = dir + "served";
    bench::WriteSiteFiles(served);
    struct Page {
        std::string label, url;
        double mb;
        int images, links;
    };
    std::vector<Page> pages;
    std::size_t linksSize = 0;
    const std::string linksUrl = bench::WriteLinksPage(served, "links20k", 20000, &linksSize);
    pages.push_back(
        {"20,000 distinct links", linksUrl, static_cast<double>(linksSize) / 1e6, 0, 20000});
    for (int mb : sizes) {
        if (mb <= 0) continue;
        Page p{std::to_string(mb) + " MB news page", "", static_cast<double>(mb), 0, 0};
        p.url = bench::WriteNewsPage(served, "big" + std::to_string(mb),
                                     static_cast<std::size_t>(mb) * 1000000, &p.images, &p.links);
        pages.push_back(p);
    }

    bench::PrepareOffscreenEngine();
    QApplication qapp(argc, argv);
    SampleSite site({"--root", served.string()});
    if (site.port() <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    AppOptions o = bench::HeadlessOptions(dir, "about:blank", site.port());
    o.waits.engineSaveMs = 600000;  // the engine takes minutes over a page of 50 MB
    int failed = 0;
    {
        WebVorlanApp app(o);
        bench::SaveClock clock(app);
        std::printf("%-22s %7s %7s %7s | %9s %9s %9s %7s | %9s %7s\n", "page", "MB", "images",
                    "links", "engine ms", "own ms", "catal. ms", "own/eng", "repeat ms", "own/eng");
        std::fflush(stdout);
        for (const Page& p : pages) {
            Figures first, repeat;
            if (!SaveOnce(app, clock, p.url, first)) {
                ++failed;
                continue;
            }
            // so the automatic save does not skip it
            std::filesystem::remove(app.form().PTRPath + "/" + app.form().Page + ".html");
            if (!SaveOnce(app, clock, p.url, repeat)) ++failed;
            std::printf("%-22s %7.2f %7d %7d | %9.1f %9.1f %9.1f %7.3f | %9.1f %7.3f\n",
                        p.label.c_str(), p.mb, p.images, p.links, first.engine, first.own,
                        first.catalogue, first.own / first.engine, repeat.own,
                        repeat.own / repeat.engine);
            std::printf("%-22s own work per MB: first save %.1f ms, repeat %.1f ms\n", "",
                        first.own / p.mb, repeat.own / p.mb);
            std::fflush(stdout);
        }
    }
    std::printf("target: own work <= 0.1 x the engine's save on each page, flat per MB\n");
    if (!std::getenv("VORLAN_BENCH_KEEP")) std::filesystem::remove_all(dir);
    return failed ? 1 : 0;
}
