#include "shell/qt/HeadlessBrowser.h"

#include <QUrl>
#include <QWebEnginePage>
#include <cstdio>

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

HeadlessBrowser::HeadlessBrowser(const AppOptions& options)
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
    ArchiverEvents events;
    events.status = [this](const std::string& text) { Status(text); };
    events.saveError = TellOnStandardError;
    events.loadError = TellOnStandardError;
    events.message = TellOnStandardError;
    events.done = [this](const SaveOutcome& o) { Ended(o); };
    // the saved copy is read from its file: no second page loads it
    archiver_ = std::make_unique<PageArchiver>(*page_, nullptr, clock_, session_.archiverSettings(),
                                               std::move(events));
    if (!session_.storeNote().empty()) TellOnStandardError(session_.storeNote());
    // as the window starts: the save folder at the archive root (the store
    // made, the save lock's folder with it), the root made
    archiver_->SetSaveFolderWhenFree(s.archiveRoot);
    if (!IsFolder(s.archiveRoot)) {
        try {
            CreateFolders(s.archiveRoot);
        } catch (const FileError&) {
            // the first save says why its folders cannot be made
        }
    }
    giveUp_.setSingleShot(true);
    QObject::connect(&giveUp_, &QTimer::timeout, [this] {
        archiver_->Abandon();
        page_->page()->triggerAction(QWebEnginePage::Stop);
        Ended(std::nullopt);
    });
}

HeadlessBrowser::~HeadlessBrowser() {
    page_->SetEvents(nullptr);
    session_.EndCatalogueWriter();  // what was queued is recorded first
    archiver_.reset();
    sizeGuard_.reset();
    page_.reset();
}

void HeadlessBrowser::Archive(const std::string& url, bool skipArchived,
                              std::function<void(const std::optional<SaveOutcome>&)> done) {
    done_ = std::move(done);
    giveUp_.start(pageWaitMs_);
    // nothing else is archived, and a browser page would never end a road
    const QString scheme = QUrl::fromUserInput(ToQ(url)).scheme();
    if (scheme != "http" && scheme != "https") {
        page_->post([this] { Ended(SaveOutcome{SaveOutcome::Kind::kNotWebAddress, "", ""}); });
        return;
    }
    // the page without its fragment: asked right after the page it names,
    // the engine would only scroll, and no load would begin
    StartWhenSettled(url.substr(0, url.find('#')), skipArchived, ++roads_);
}

// What the page before still does ends first: its end is no end of this load.
void HeadlessBrowser::StartWhenSettled(const std::string& url, bool skipArchived, int road) {
    if (road != roads_ || !done_) return;  // given up meanwhile
    if (page_->IsLoading()) {
        page_->post_after(kSettleRetry, [this, url, skipArchived, road] {
            StartWhenSettled(url, skipArchived, road);
        });
        return;
    }
    archiver_->Archive(url, skipArchived);
}

void HeadlessBrowser::BeforeNavigate2(const BrowserObject&, const std::string&) {
    Status(kGettingText);
}

void HeadlessBrowser::Status(const std::string& text) {
    if (onStatus) onStatus(text);
}

void HeadlessBrowser::Ended(const std::optional<SaveOutcome>& outcome) {
    if (!done_) return;
    giveUp_.stop();
    session_.interceptor().Flush();
    auto done = std::move(done_);
    done_ = nullptr;
    done(outcome);
}

}  // namespace vorlan
