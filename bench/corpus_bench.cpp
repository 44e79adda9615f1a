// For each page saved from a real site: the program's own work after the
// engine's save (locator, document parse, rewrite, resource gathering,
// index, and for the first save the catalogue's entry) against the engine's
// save, on the real engine: the page's first save, which reads its resources
// from the local server, and the median of 5 repeats.
// An argument keeps only the pages whose manifest line holds it.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/SaveClock.h"
#include "platform/files/Module1.h"
#include "shell/qt/App.h"
#include "siteindex/ArchiveCatalogue.h"
#include "tests/support/SampleSite.h"

using namespace vorlan;

using bench::Median;

int main(int argc, char** argv) {
    const std::string corpus = VORLAN_CORPUS_DIR;
    std::vector<std::pair<std::string, std::string>> pages;
    std::ifstream manifest(corpus + "/manifest.tsv");
    for (std::string line; std::getline(manifest, line);)
        if (!line.empty() && line[0] != '#' && line.find('\t') != std::string::npos &&
            (argc < 2 || line.find(argv[1]) != std::string::npos))
            pages.emplace_back(line.substr(0, line.find('\t')), line.substr(line.find('\t') + 1));
    if (pages.empty()) {
        std::fprintf(stderr, "no pages saved from real sites at '%s'\n", corpus.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false");
    PrepareEngineEnvironment("http://127.0.0.1:1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    SampleSite site({"--root", VORLAN_SOURCE_DIR "/demo", "--manifest", corpus + "/manifest.tsv"});
    if (site.port() <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const std::string dir = bench::FreshDir("corpus");
    const AppOptions o = bench::HeadlessOptions(dir, "about:blank", site.port());
    std::vector<double> ratios, indexRatios, firstRatios;
    double firstOwnTotal = 0, firstEngineTotal = 0;
    double indexTotal = 0, engineTotal = 0;
    std::string worstPage;
    double worst = -1;
    {
        WebVorlanApp app(o);
        bench::SaveClock clock(app);
        std::printf("%-26s %9s %9s %7s | %9s %9s %7s %9s %7s\n", "page", "1st eng.", "1st own",
                    "own %", "engine ms", "own ms", "own %", "index ms", "index %");
        for (const auto& [file, url] : pages) {
            std::vector<double> engine, own;
            double firstOwn = -1, firstEngine = -1;
            for (int run = 0; run < 6; ++run) {
                if (run > 0) {             // so the automatic save does not skip it
                    app.FlushCatalogue();  // which reads the copy
                    std::filesystem::remove(app.form().PTRPath + "/" + app.form().Page + ".html");
                }
                clock.Reset();
                bool message = false;
                const std::string final = app.ArchiveOne(url, 90000, &message);
                if (!app.lastOutcome() || app.lastOutcome()->kind != SaveOutcome::Kind::kSaved ||
                    clock.lastMs < 0) {
                    std::fprintf(stderr, "%s: run %d ended with '%s'\n", file.c_str(), run,
                                 final.c_str());
                    return 1;
                }
                if (run == 0) {  // the first save: first reads of the page's resources
                    firstOwn = clock.OwnWithCatalogueMs(app);
                    firstEngine = clock.engineMs;
                    continue;
                }
                engine.push_back(clock.engineMs);
                own.push_back(clock.ownMs());
            }
            // what entering the page in the catalogue costs (on its writer
            // thread, off the save's road): the same recording, timed here
            std::vector<double> index;
            app.FlushCatalogue();  // its writer not competing for the catalogue
            {
                ArchiveCatalogue catalogue(o.archiveRoot->c_str());
                const std::string offline = app.form().PTRPath + "/" + app.form().Page + ".html";
                for (int run = 0; run < 5; ++run) {
                    // a page new to the catalogue each time, as an archived page is
                    const CatalogueEntry e{
                        url + "?" + std::to_string(run),
                        "",
                        app.form().Root,
                        offline.substr(o.archiveRoot->size()) + std::to_string(run),
                        0,
                        0};
                    const auto t0 = std::chrono::steady_clock::now();
                    std::string html;  // read as the writer thread reads it
                    ReadTextFile(offline, html);
                    catalogue.Record(e, html);
                    index.push_back(std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count());
                }
            }
            indexTotal += Median(index);
            engineTotal += Median(engine);
            const double indexRatio = 100 * Median(index) / Median(engine);
            indexRatios.push_back(indexRatio);
            const double ratio = 100 * Median(own) / Median(engine);
            ratios.push_back(ratio);
            if (ratio > worst) {
                worst = ratio;
                worstPage = file;
            }
            firstRatios.push_back(100 * firstOwn / firstEngine);
            firstOwnTotal += firstOwn;
            firstEngineTotal += firstEngine;
            std::printf("%-26s %9.1f %9.1f %6.1f%% | %9.1f %9.1f %6.1f%% %9.2f %6.1f%%\n",
                        file.c_str(), firstEngine, firstOwn, firstRatios.back(), Median(engine),
                        Median(own), ratio, Median(index), indexRatio);
            std::fflush(stdout);
        }
    }
    std::printf(
        "first save, own work with the catalogue's entry against the engine's save: median "
        "%.1f %%, worst %.1f %%, all pages together %.1f %%\n",
        Median(firstRatios), *std::max_element(firstRatios.begin(), firstRatios.end()),
        100 * firstOwnTotal / firstEngineTotal);
    std::printf(
        "repeats, own work against the engine's save: median %.1f %%, worst %.1f %% (%s); "
        "target < 25 %% on every page\n",
        Median(ratios), worst, worstPage.c_str());
    std::printf(
        "catalogue entry against the engine's save: median %.1f %%, worst %.1f %%, "
        "all pages together %.1f %%; target < 5 %%\n",
        Median(indexRatios), *std::max_element(indexRatios.begin(), indexRatios.end()),
        100 * indexTotal / engineTotal);
    if (!std::getenv("VORLAN_BENCH_KEEP")) std::filesystem::remove_all(dir);
    return 0;
}
