#include "shell/qt/HeadlessBrowser.h"

#include <QMetaObject>
#include <QUrl>
#include <QWebEnginePage>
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

// One run's archiver, with the road it is on.
struct HeadlessBrowser::Run {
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

HeadlessBrowser::HeadlessBrowser(const AppOptions& options, int runs)
    : session_(options, EngineSession::Messages{[](const std::string& text) {
                                                    // from the writer's thread, at once
                                                    std::fprintf(stderr, "webvorlan: %s\n",
                                                                 text.c_str());
                                                },
                                                true}),
      pageWaitMs_(options.waits.pageMs) {
    const AppSettings& s = session_.settings();
    page_ = std::make_unique<QtWebBrowser>(nullptr, session_.profile(), "WebBrowser1",
                                           options.registryStore, s.home, BrowserRole::kMain);
    page_->KeepPagesWithin(&session_.interceptor().bounds());
    page_->SetSaveWait(options.waits.engineSaveMs);
    page_->SetLoadBeginWait(options.waits.loadBeginMs);
    // nobody to answer a page's dialog: told, and answered at once
    page_->AnswerDialogs([](const std::string& kind, const std::string& text) {
        std::fprintf(stderr, "Web Vorlan: the page's %s: %s\n", kind.c_str(), text.c_str());
    });
    page_->SetEvents(this);
    sizeGuard_ = std::make_unique<PageSizeGuard>(*page_, s.pageSizeLimitMB << 20);
    ArchiverSettings archiving = session_.archiverSettings();
    if (runs > 1) {
        offEngine_ = std::make_unique<OffEngine>(page_.get());
        archiving.offEngine = [off = offEngine_.get()](std::function<void()> work,
                                                       std::function<void()> then) {
            off->Hand(std::move(work), std::move(then));
        };
    }
    for (int k = 0; k < std::max(1, runs); ++k) {
        auto run = std::make_unique<Run>();
        Run* r = run.get();
        ArchiverEvents events;
        events.status = [this](const std::string& text) { Status(text); };
        events.saveError = TellOnStandardError;
        events.loadError = TellOnStandardError;
        events.message = TellOnStandardError;
        events.done = [this, r](const SaveOutcome& o) { Ended(*r, o); };
        events.released = [this, r] { Released(*r); };
        // the saved copy is read from its file: no second page loads it
        r->archiver =
            std::make_unique<PageArchiver>(*page_, nullptr, clock_, archiving, std::move(events));
        r->giveUp.setSingleShot(true);
        QObject::connect(&r->giveUp, &QTimer::timeout, [this, r] {
            r->archiver->Abandon();
            if (engineRun_ == r) page_->page()->triggerAction(QWebEnginePage::Stop);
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
    sizeGuard_.reset();
    page_.reset();
}

void HeadlessBrowser::Settle() {
    page_->SetEvents(nullptr);
    offEngine_.reset();             // the rewrites handed over are done first
    session_.EndCatalogueWriter();  // what was queued is recorded first
    runs_.clear();                  // each archiver's record of origins is written
    engineRun_ = told_ = nullptr;
    session_.interceptor().Flush();
}

PageArchiver& HeadlessBrowser::archiver() {
    return told_ ? *told_->archiver : *runs_.front()->archiver;
}

bool HeadlessBrowser::Ready() const {
    if (engineRun_) return false;
    for (const auto& r : runs_)
        if (!r->done && !r->archiver->Busy()) return true;
    return false;
}

void HeadlessBrowser::Archive(const std::string& url, bool skipArchived,
                              std::function<void(const std::optional<SaveOutcome>&)> done) {
    Run* free = nullptr;
    for (const auto& r : runs_)
        if (!r->done && !r->archiver->Busy()) {
            free = r.get();
            break;
        }
    if (!free || engineRun_) {  // asked too soon: taken once the engine is free
        page_->post_after(kSettleRetry, [this, url, skipArchived, done = std::move(done)] {
            Archive(url, skipArchived, done);
        });
        return;
    }
    Run& run = *free;
    run.done = std::move(done);
    engineRun_ = &run;
    run.giveUp.start(pageWaitMs_);
    // nothing else is archived, and a browser page would never end a road
    const QString scheme = QUrl::fromUserInput(ToQ(url)).scheme();
    if (scheme != "http" && scheme != "https") {
        page_->post([this, &run] {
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
    if (page_->IsLoading()) {
        page_->post_after(kSettleRetry, [this, &run, url, skipArchived, road] {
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
    page_->post_after(kSettleRetry, [this, &run] { WhenIdle(run); });
}

void HeadlessBrowser::Released(Run& run) {
    if (engineRun_ != &run) return;
    engineRun_ = nullptr;
    page_->post([this] {
        if (onReady && Ready()) onReady();
    });
}

void HeadlessBrowser::Ended(Run& run, const std::optional<SaveOutcome>& outcome) {
    if (!run.done) return;
    run.giveUp.stop();
    if (engineRun_ == &run) engineRun_ = nullptr;
    session_.interceptor().Flush();
    auto done = std::move(run.done);
    run.done = nullptr;
    told_ = &run;
    done(outcome);
    told_ = nullptr;
}

}  // namespace vorlan
