#include "shell/qt/HeadlessBrowser.h"

#include <QMetaObject>
#include <QUrl>
#include <QWebEnginePage>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/files/Module1.h"
#include "platform/qt/QtText.h"

namespace vorlan {

namespace {

// How often a road waits to see the page come to rest before it starts.
constexpr std::chrono::milliseconds kSettleRetry{20};

}  // namespace

void TellOnStandardError(const std::string& text) {
    std::fprintf(stderr, "Web Vorlan: %s\n", text.c_str());
}

// An engine page with the run that drives it.
struct HeadlessBrowser::Lane {
    std::unique_ptr<QtWebBrowser> page;
    std::unique_ptr<PageSizeGuard> sizeGuard;
    Run* engineRun = nullptr;          // the run that has this page
    bool loading = false;              // from the run's start to the end of its load
    bool blanking = false;             // left for a blank page, which has not loaded yet
    std::function<void()> afterBlank;  // the road waiting for it
};

// One run's archiver, with the road it is on.
struct HeadlessBrowser::Run {
    Lane* lane = nullptr;
    std::unique_ptr<PageArchiver> archiver;
    std::function<void(const std::optional<SaveOutcome>&)> done;  // of the road under way
    QTimer giveUp;
    int road = 0;
};

// The thread the archivers' rewrites run on, one after the other in the
// order handed over; each one's end is told on the engine's thread.
class HeadlessBrowser::OffEngine {
  public:
    explicit OffEngine(QObject* context) : context_(context), thread_([this] { Loop(); }) {}
    // What was handed over is done first; its ends are not told any more.
    ~OffEngine() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Hand(std::function<void()> work, std::function<void()> then) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back(std::move(work), std::move(then));
        }
        wake_.notify_all();
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            auto [work, then] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            // dropped with the context when the browser is gone first
            QMetaObject::invokeMethod(context_, std::move(then), Qt::QueuedConnection);
            lock.lock();
        }
    }

    QObject* context_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> queue_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

HeadlessBrowser::HeadlessBrowser(const AppOptions& options, int pages)
    : session_(options, EngineSession::Messages{[](const std::string& text) {
                                                    // from the writer's thread, at once
                                                    std::fprintf(stderr, "webvorlan: %s\n",
                                                                 text.c_str());
                                                },
                                                true}),
      pageWaitMs_(options.waits.pageMs) {
    const AppSettings& s = session_.settings();
    for (int p = 0; p < std::max(1, pages); ++p) {
        auto lane = std::make_unique<Lane>();
        lane->page =
            std::make_unique<QtWebBrowser>(nullptr, session_.profile(), "WebBrowser1",
                                           options.registryStore, s.home, BrowserRole::kMain);
        QtWebBrowser& page = *lane->page;
        page.KeepPagesWithin(&session_.interceptor().bounds());
        page.SetSaveWait(options.waits.engineSaveMs);
        page.SetLoadBeginWait(options.waits.loadBeginMs);
        // nobody to answer a page's dialog: told, and answered at once
        page.AnswerDialogs([](const std::string& kind, const std::string& text) {
            std::fprintf(stderr, "Web Vorlan: the page's %s: %s\n", kind.c_str(), text.c_str());
        });
        page.SetEvents(this);
        lane->sizeGuard = std::make_unique<PageSizeGuard>(page, s.pageSizeLimitMB << 20);
        lanes_.push_back(std::move(lane));
    }
    ArchiverSettings archiving = session_.archiverSettings();
    if (pages > 1) {
        offEngine_ = std::make_unique<OffEngine>(lanes_.front()->page.get());
        archiving.offEngine = [off = offEngine_.get()](std::function<void()> work,
                                                       std::function<void()> then) {
            off->Hand(std::move(work), std::move(then));
        };
    }
    for (const auto& lane : lanes_) {
        auto run = std::make_unique<Run>();
        Run* r = run.get();
        r->lane = lane.get();
        ArchiverEvents events;
        events.status = [this](const std::string& text) { Status(text); };
        events.saveError = TellOnStandardError;
        events.loadError = TellOnStandardError;
        events.message = TellOnStandardError;
        events.done = [this, r](const SaveOutcome& o) { Ended(*r, o); };
        events.released = [this, r] { Released(*r); };
        events.loaded = [this, r] {
            r->lane->loading = false;
            TellReady();
        };
        // the saved copy is read from its file: no second page loads it
        r->archiver = std::make_unique<PageArchiver>(*lane->page, nullptr, clock_, archiving,
                                                     std::move(events));
        r->giveUp.setSingleShot(true);
        QObject::connect(&r->giveUp, &QTimer::timeout, [this, r] {
            r->archiver->Abandon();
            if (r->lane->engineRun == r) r->lane->page->page()->triggerAction(QWebEnginePage::Stop);
            Ended(*r, std::nullopt);
            WhenIdle(*r);
        });
        runs_.push_back(std::move(run));
    }
    if (!session_.storeNote().empty()) TellOnStandardError(session_.storeNote());
    // as the window starts: the save folder at the archive root (the store
    // made, the save lock's folder with it), the root made
    runs_.front()->archiver->SetSaveFolderWhenFree(s.archiveRoot);
    if (!IsFolder(s.archiveRoot)) {
        try {
            CreateFolders(s.archiveRoot);
        } catch (const FileError&) {
            // the first save says why its folders cannot be made
        }
    }
}

HeadlessBrowser::~HeadlessBrowser() {
    Settle();
    for (auto& lane : lanes_) lane->sizeGuard.reset();
    lanes_.clear();
}

void HeadlessBrowser::Settle() {
    for (auto& lane : lanes_) lane->page->SetEvents(nullptr);
    offEngine_.reset();             // the rewrites handed over are done first
    session_.EndCatalogueWriter();  // what was queued is recorded first
    runs_.clear();                  // each archiver's record of origins is written
    for (auto& lane : lanes_) lane->engineRun = nullptr;
    told_ = nullptr;
    session_.interceptor().Flush();
}

PageArchiver& HeadlessBrowser::archiver() {
    return told_ ? *told_->archiver : *runs_.front()->archiver;
}

QtWebBrowser& HeadlessBrowser::page() {
    return told_ ? *told_->lane->page : *lanes_.front()->page;
}

// One page loads at a time: what the engine receives while a page loads is
// that page's, as its size guard counts it.
bool HeadlessBrowser::Loading() const {
    return std::any_of(lanes_.begin(), lanes_.end(), [](const auto& l) { return l->loading; });
}

// A page that no run needs any more is left for a blank one, so that none
// of its scripts asks for anything while another page loads.
void HeadlessBrowser::Quiet(Lane& lane) {
    if (lanes_.size() < 2 || lane.blanking || lane.page->page()->url() == QUrl("about:blank"))
        return;
    lane.blanking = true;
    lane.page->load("about:blank", [&lane](const LoadResult&) {
        lane.blanking = false;
        if (auto go = std::move(lane.afterBlank)) go();
    });
}

HeadlessBrowser::Run* HeadlessBrowser::FreeRun() const {
    if (Loading()) return nullptr;
    for (const auto& r : runs_)
        if (!r->lane->engineRun && !r->done && !r->archiver->Busy()) return r.get();
    return nullptr;
}

bool HeadlessBrowser::Ready() const {
    return FreeRun() != nullptr;
}

void HeadlessBrowser::Archive(const std::string& url, bool skipArchived,
                              std::function<void(const std::optional<SaveOutcome>&)> done) {
    Run* free = FreeRun();
    if (!free) {  // asked too soon: taken once a page is free
        lanes_.front()->page->post_after(kSettleRetry,
                                         [this, url, skipArchived, done = std::move(done)] {
                                             Archive(url, skipArchived, done);
                                         });
        return;
    }
    Run& run = *free;
    run.done = std::move(done);
    run.lane->engineRun = &run;
    run.lane->loading = true;
    for (auto& lane : lanes_)  // the page shown last, an archived one's say
        if (!lane->engineRun && lane.get() != run.lane) Quiet(*lane);
    run.giveUp.start(pageWaitMs_);
    // nothing else is archived, and a browser page would never end a road
    const QString scheme = QUrl::fromUserInput(ToQ(url)).scheme();
    if (scheme != "http" && scheme != "https") {
        run.lane->page->post([this, &run] {
            Ended(run, SaveOutcome{SaveOutcome::Kind::kNotWebAddress, "", ""});
        });
        return;
    }
    // the page without its fragment: asked right after the page it names,
    // the engine would only scroll, and no load would begin
    run.road = ++roads_;
    StartWhenSettled(run, url.substr(0, url.find('#')), skipArchived, run.road);
}

// What the page before still does ends first: its end is no end of this load.
void HeadlessBrowser::StartWhenSettled(Run& run, const std::string& url, bool skipArchived,
                                       int road) {
    if (road != run.road || !run.done) return;  // given up meanwhile
    if (run.lane->blanking) {
        run.lane->afterBlank = [this, &run, url, skipArchived, road] {
            StartWhenSettled(run, url, skipArchived, road);
        };
        return;
    }
    QtWebBrowser& page = *run.lane->page;
    if (page.IsLoading()) {
        page.post_after(kSettleRetry, [this, &run, url, skipArchived, road] {
            StartWhenSettled(run, url, skipArchived, road);
        });
        return;
    }
    run.archiver->Archive(url, skipArchived);
}

void HeadlessBrowser::BeforeNavigate2(const BrowserObject&, const std::string&) {
    Status(kGettingText);
}

void HeadlessBrowser::Status(const std::string& text) {
    if (onStatus) onStatus(text);
}

// A run given up while its rewrite goes on elsewhere: its archiver is
// free again once that has ended.
void HeadlessBrowser::WhenIdle(Run& run) {
    if (!run.archiver->Busy()) {
        if (onReady && Ready()) onReady();
        return;
    }
    run.lane->page->post_after(kSettleRetry, [this, &run] { WhenIdle(run); });
}

void HeadlessBrowser::Released(Run& run) {
    if (run.lane->engineRun != &run) return;
    run.lane->engineRun = nullptr;
    Quiet(*run.lane);  // saved: nothing more is asked of the page
    TellReady();
}

void HeadlessBrowser::TellReady() {
    lanes_.front()->page->post([this] {
        if (onReady && Ready()) onReady();
    });
}

void HeadlessBrowser::Ended(Run& run, const std::optional<SaveOutcome>& outcome) {
    if (!run.done) return;
    run.giveUp.stop();
    if (run.lane->engineRun == &run) {
        run.lane->engineRun = nullptr;
        run.lane->loading = false;
    }
    session_.interceptor().Flush();
    auto done = std::move(run.done);
    run.done = nullptr;
    told_ = &run;
    done(outcome);
    told_ = nullptr;
}

}  // namespace vorlan
