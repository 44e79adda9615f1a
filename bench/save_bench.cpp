// From the article page's document-complete to " Offline Document Saved.",
// split into the engine's save and the program's own work (locator,
// rewrite, index), median of 10 runs in one process, on the real engine.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/BenchUtil.h"
#include "shell/qt/App.h"
#include "tests/shell/SampleSite.h"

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
    AppOptions o;
    o.home = "www.example.com/";
    o.archiveRoot = dir + "ARC/";
    o.proxy = "http://127.0.0.1:" + std::to_string(site.port());
    o.registryStore = dir + "registry.sqlite3";
    o.cachePath = dir + "urlcache.sqlite3";
    o.headless = true;
    o.offTheRecord = true;
    std::vector<double> total, engine, own, yielded, load;
    static double yieldMs = 0;
    {
        WebVorlanApp app(o);
        using Clock = std::chrono::steady_clock;
        Clock::time_point ready;
        double last = -1;
        app.window().onStatus = [&, prev = app.window().onStatus](const std::string& s) {
            if (prev) prev(s);
            if (s == " Document ready.") ready = Clock::now();
            if (s == " Offline Document Saved.")
                last = std::chrono::duration<double, std::milli>(Clock::now() - ready).count();
        };
        app.Start();
        // The event loop's time inside the run's yields: work of the engine
        // (the hidden browser loading the saved copy) and of the window.
        SetYieldHook([] {
            auto t0 = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            yieldMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
        });
        const std::string page = dir + "ARC/EXAMPLE.COM/NEWS/2004/STORY.html";
        for (int run = 0; run < 11; ++run) {
            std::filesystem::remove(page);  // so the automatic save does not skip it
            last = -1;
            yieldMs = 0;
            bool message = false;
            std::string final =
                app.ArchiveOne("http://www.example.com/news/2004/story.html", 60000, &message);
            if (final != " Offline Document Saved." || last < 0) {
                std::fprintf(stderr, "run %d ended with '%s'\n", run, final.c_str());
                return 1;
            }
            if (run == 0) continue;  // warm-up
            total.push_back(last);
            engine.push_back(app.browser1().lastSaveMs());
            const double loadMs = app.browser2().lastNavigate2Ms();
            own.push_back(last - app.browser1().lastSaveMs() - yieldMs - loadMs);
            load.push_back(loadMs);
            yielded.push_back(yieldMs);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
    };
    std::printf("article page, median of %zu runs:\n", total.size());
    std::printf("  document-complete to saved: %7.1f ms\n", median(total));
    std::printf("  engine's save (with CR LF):  %7.1f ms\n", median(engine));
    std::printf("  event loop in the yields:    %7.1f ms\n", median(yielded));
    std::printf("  hidden browser's load call:  %7.1f ms\n", median(load));
    std::printf(
        "  own work:                    %7.1f ms = %.1f %% of the engine's save (target < 10 %%)\n",
        median(own), 100 * median(own) / median(engine));
    std::printf("  own work with the yields:    %7.1f ms = %.1f %%\n",
                median(own) + median(yielded),
                100 * (median(own) + median(yielded)) / median(engine));
    std::filesystem::remove_all(dir);
    return 0;
}
