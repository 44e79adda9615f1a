// What the two benchmarks of the real engine take of each save, read from the
// status texts: the time from " Document ready." to " Offline Document
// Saved.", and the engine's part of it (from " Saving." to " Online Document
// Saved.": its save). The rest is the program's own work, with the turns of
// the event loop between the run's steps.
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "shell/qt/App.h"
#include "shell/qt/Engine.h"

namespace vorlan::bench {

// Before the application: the engine offscreen and quiet, with the flags a
// run of the program gives it.
inline void PrepareOffscreenEngine() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false");
    PrepareEngineEnvironment("http://127.0.0.1:1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

inline AppOptions HeadlessOptions(const std::string& dir, const std::string& home, int port) {
    AppOptions o;
    o.home = home;
    o.archiveRoot = dir + "ARC/";
    o.proxy = "http://127.0.0.1:" + std::to_string(port);
    o.registryStore = dir + "registry.sqlite3";
    o.cachePath = dir + "urlcache.sqlite3";
    o.unattended = true;
    o.offTheRecord = true;
    return o;
}

class SaveClock {
  public:
    // Starts the app with the clock attached.
    explicit SaveClock(WebVorlanApp& app) {
        app.window().onStatus = [this, prev = app.window().onStatus](const std::string& s) {
            // a span ends before, and starts after, the window shows its text
            if (s == " Online Document Saved.") engineMs = Ms(saving_);
            if (s == " Offline Document Saved.") lastMs = Ms(ready_);
            if (prev) prev(s);
            if (s == " Document ready.") ready_ = Clock::now();
            if (s == " Saving.") saving_ = Clock::now();
        };
        app.Start();
    }
    // Before each run.
    void Reset() { lastMs = engineMs = -1; }
    // Our own work in the last run: all but the engine's part.
    double ownMs() const { return lastMs - engineMs; }
    // The same with the catalogue's entry, which its writer thread makes
    // after the last status text: waited for here, right after the run.
    double OwnWithCatalogueMs(WebVorlanApp& app) {
        const auto t0 = Clock::now();
        app.FlushCatalogue();
        catalogueMs = Ms(t0);
        return ownMs() + catalogueMs;
    }

    double lastMs = -1;
    double engineMs = -1;
    double catalogueMs = 0;  // of the last OwnWithCatalogueMs

  private:
    using Clock = std::chrono::steady_clock;
    static double Ms(Clock::time_point since) {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    }
    Clock::time_point ready_, saving_;
};

}  // namespace vorlan::bench
