// From the article page's document-complete to " Offline Document Saved.",
// split into the engine's save and the program's own work (locator,
// rewrite, index, and the event loop's turns between the steps), median of
// 10 runs in one process, on the real engine.
//   bench_save [files [beside]]   (files already in the site's shared images
//                                  folder, as in an archive of many pages, or
//                                  with "beside" in the page's own folder;
//                                  none by default)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/SaveClock.h"
#include "shell/qt/App.h"
#include "tests/support/SampleSite.h"

using namespace vorlan;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false");
    PrepareEngineEnvironment("http://127.0.0.1:1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    SampleSite site;
    if (site.port() <= 0) {
        std::fprintf(stderr, "the sample site server did not start\n");
        return 1;
    }
    const std::string dir = bench::FreshDir("save");
    const AppOptions o = bench::HeadlessOptions(dir, "www.example.com/", site.port());
    const long files = argc > 1 ? std::atol(argv[1]) : 0;
    if (files > 0) {
        const bool beside = argc > 2 && std::string(argv[2]) == "beside";
        const std::filesystem::path images =
            dir + (beside ? "ARC/EXAMPLE.COM/NEWS/2004" : "ARC/EXAMPLE.COM/images");
        std::filesystem::create_directories(images);
        for (long k = 0; k < files; ++k)
            std::ofstream(images / ("photo-" + std::to_string(k) + ".jpg")) << k;
    }
    std::vector<double> total, engine, own;
    double first = 0;
    {
        WebVorlanApp app(o);
        bench::SaveClock clock(app);
        const std::string page = dir + "ARC/EXAMPLE.COM/NEWS/2004/STORY.html";
        for (int run = 0; run < 11; ++run) {
            app.FlushCatalogue();           // which reads the copy
            std::filesystem::remove(page);  // so the automatic save does not skip it
            clock.Reset();
            bool message = false;
            std::string final =
                app.ArchiveOne("http://www.example.com/news/2004/story.html", 60000, &message);
            if (!app.lastOutcome() || app.lastOutcome()->kind != SaveOutcome::Kind::kSaved ||
                clock.lastMs < 0) {
                std::fprintf(stderr, "run %d ended with '%s'\n", run, final.c_str());
                return 1;
            }
            if (run == 0) {  // warm-up, which stores the page's images
                first = clock.ownMs();
                continue;
            }
            total.push_back(clock.lastMs);
            engine.push_back(clock.engineMs);
            own.push_back(clock.ownMs());
        }
    }
    using bench::Median;
    std::printf("article page, median of %zu runs, %ld files in the %s folder:\n", total.size(),
                files, argc > 2 && std::string(argv[2]) == "beside" ? "page's" : "shared images");
    std::printf("  document-complete to saved: %7.1f ms\n", Median(total));
    std::printf("  engine's save:               %7.1f ms\n", Median(engine));
    std::printf(
        "  own work:                    %7.1f ms = %.1f %% of the engine's save (target < 10 %%)\n",
        Median(own), 100 * Median(own) / Median(engine));
    std::printf("  own work of the first save, which stores the page's images: %.1f ms\n", first);
    std::filesystem::remove_all(dir);
    return 0;
}
