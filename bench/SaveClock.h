// What the two benchmarks of the real engine take of each save: the time from
// " Document ready." to " Offline Document Saved.", and the event loop's
// time inside the run's yields (work of the engine and of the window).
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/Module1.h"
#include "shell/qt/App.h"

namespace vorlan::bench {

inline AppOptions HeadlessOptions(const std::string& dir, const std::string& home, int port) {
    AppOptions o;
    o.home = home;
    o.archiveRoot = dir + "ARC/";
    o.proxy = "http://127.0.0.1:" + std::to_string(port);
    o.registryStore = dir + "registry.sqlite3";
    o.cachePath = dir + "urlcache.sqlite3";
    o.headless = true;
    o.offTheRecord = true;
    return o;
}

class SaveClock {
  public:
    // Starts the app with the clock attached.
    explicit SaveClock(WebVorlanApp& app) {
        app.window().onStatus = [this, prev = app.window().onStatus](const std::string& s) {
            if (prev) prev(s);
            if (s == " Document ready.") ready_ = Clock::now();
            if (s == " Offline Document Saved.")
                lastMs = std::chrono::duration<double, std::milli>(Clock::now() - ready_).count();
        };
        app.Start();
        SetYieldHook([] {
            auto t0 = Clock::now();
            QCoreApplication::processEvents();
            Yielded() += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        });
    }
    // Before each run.
    void Reset() {
        lastMs = -1;
        Yielded() = 0;
    }
    double yieldMs() const { return Yielded(); }

    double lastMs = -1;

  private:
    using Clock = std::chrono::steady_clock;
    static double& Yielded() {
        static double ms = 0;
        return ms;
    }
    Clock::time_point ready_;
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

}  // namespace vorlan::bench
