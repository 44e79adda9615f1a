// The engine without a window, for --archive and the crawl's workers: engine
// pages in one profile, no widgets, and the page archivers driving them.
// What the window would show goes to the streams: the status texts to
// onStatus, in the order the window shows them, and the texts of its
// message boxes to standard error.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtWebBrowser.h"
#include "shell/PageArchiver.h"
#include "shell/qt/Engine.h"
#include "shell/qt/PageSizeGuard.h"

namespace vorlan {

class HeadlessBrowser : public IWebBrowserEvents {
  public:
    // pages: the engine pages, in one profile, each with one run. With 1,
    // one page after the other, each wholly on this thread. With 2, one
    // loads while the other is saved (the saves take turns), and each page
    // saved is rewritten and recorded on a thread of its own.
    explicit HeadlessBrowser(const AppOptions& options, int pages = 1);
    ~HeadlessBrowser() override;
    // Ends the runs once all they were handed is written: the rewrites,
    // the catalogue's entries, the records of origins, the cache's record
    // of requests. Nothing more is archived; what is left is the engine.
    void Settle();

    // Archives url (an archived page is skipped when skipArchived); done is
    // told how it ended, from the event loop; nothing when the road took
    // longer than it may (options.waits.pageMs), and was given up. Only
    // when Ready(); of two runs under way either may end first.
    void Archive(const std::string& url, bool skipArchived,
                 std::function<void(const std::optional<SaveOutcome>&)> done);
    // Whether Archive may be called: the engine is free, and an archiver.
    bool Ready() const;

    std::function<void(const std::string&)> onStatus;
    // Told, from the event loop, when Ready() may have become true while
    // a run is still under way.
    std::function<void()> onReady;

    const AppSettings& settings() const { return session_.settings(); }
    // In done: the archiver, and the engine page, of the run told of; else
    // the first.
    PageArchiver& archiver();
    QtWebBrowser& page();
    int pageWaitMs() const { return pageWaitMs_; }

    // The page's notifications, as the window takes them.
    void BeforeNavigate2(const BrowserObject& pDisp, const std::string& URL) override;
    void DocumentComplete(const BrowserObject&, const std::string&) override {}
    void ProgressChange(std::int32_t, std::int32_t) override {}
    void StatusTextChange(const std::string&) override {}

  private:
    struct Lane;
    struct Run;
    class OffEngine;
    bool Loading() const;
    void Quiet(Lane& lane);
    Run* FreeRun() const;
    void TellReady();
    void StartWhenSettled(Run& run, const std::string& url, bool skipArchived, int road);
    void Status(const std::string& text);
    void Released(Run& run);
    void WhenIdle(Run& run);
    void Ended(Run& run, const std::optional<SaveOutcome>& outcome);

    EngineSession session_;  // first: it outlives the pages
    std::vector<std::unique_ptr<Lane>> lanes_;
    SystemClock clock_;
    std::unique_ptr<OffEngine> offEngine_;  // before the archivers: they hand it work
    std::vector<std::unique_ptr<Run>> runs_;
    Run* told_ = nullptr;  // the run whose done is being told
    int pageWaitMs_;
    int roads_ = 0;
};

// A message box's text as a run without a window says it.
void TellOnStandardError(const std::string& text);

}  // namespace vorlan
