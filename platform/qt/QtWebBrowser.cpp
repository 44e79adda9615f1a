#include "platform/qt/QtWebBrowser.h"

#include <unistd.h>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/engine/LoadFailure.h"
#include "platform/engine/RequestRules.h"
#include "platform/engine/SaveRules.h"
#include "platform/files/Module1.h"
#include "platform/qt/QtText.h"
#include "platform/store/cRegistry.h"

namespace vorlan {

// What the page answers to a query of addresses, kept for whoever asks for it
// by the time it comes: an empty list when it has not come by the time a
// callback has waited its longest.
struct PageAnswer {
    // Whether later callers may ask for it too; else what it gave goes as it
    // is taken (a page's resource list is large, and its wait long).
    bool kept = true;
    bool given = false;
    std::optional<Addresses> addresses;
    std::vector<std::function<void(Addresses)>> waiting;

    void Give(Addresses a) {
        if (given) return;
        given = true;
        addresses = std::move(a);
        auto served = std::exchange(waiting, {});
        for (auto& done : served) done(*addresses);
        if (!kept && !served.empty()) addresses.reset();
    }
    Addresses Take() {
        Addresses a = addresses ? (kept ? *addresses : std::move(*addresses)) : Addresses();
        if (!kept) addresses.reset();
        return a;
    }
};

namespace {

Addresses StringsOf(const QVariant& v) {
    Addresses out;
    for (const QVariant& a : v.toList()) out.push_back(FromQ(a.toString()));
    return out;
}

// Runs js, a list of addresses, on page; the answer is given once.
std::shared_ptr<PageAnswer> Ask(QWebEnginePage* page, const QString& js, bool kept = true) {
    auto answer = std::make_shared<PageAnswer>();
    answer->kept = kept;
    page->runJavaScript(js, [answer](const QVariant& v) { answer->Give(StringsOf(v)); });
    return answer;
}

// done, once answer has come, or with an empty list after waitMs.
void WhenAnswered(const std::shared_ptr<PageAnswer>& answer, QObject* context, int waitMs,
                  std::function<void(Addresses)> done) {
    if (answer->given) return done(answer->Take());
    answer->waiting.push_back(std::move(done));
    QTimer::singleShot(waitMs, context, [answer] { answer->Give({}); });
}

const QString kStyleSheetsJs =
    "Array.from(document.querySelectorAll('link[rel~=stylesheet i][href]')).map(l => l.href)";
const QString kResourcesJs =
    "Array.from(document.querySelectorAll('[src], link[href], object[data], [poster]'))"
    ".flatMap(e => ['src', 'href', 'data', 'poster'].filter(n => e.hasAttribute(n) &&"
    " (n != 'href' || e.localName == 'link')).map(n => {"
    " try { return new URL(e.getAttribute(n), document.baseURI).href; }"
    " catch (x) { return ''; } }))";
const QString kLinksJs = "Array.from(document.links, a => a.href)";

}  // namespace

// The main browser's document: its title is written to the live page and
// kept, so the save names its files after it.
class QtWebBrowser::LiveDocument : public IHTMLDocument {
  public:
    explicit LiveDocument(QWebEnginePage* page) : page_(page) {}
    std::string title() const override { return title_; }
    void put_title(const std::string& t) override {
        title_ = t;
        const QString js =
            "document.title = " +
            QString::fromUtf8(QJsonDocument(QJsonArray{ToQ(t)}).toJson(QJsonDocument::Compact)) +
            "[0];";
        page_->runJavaScript(js);
    }
    ElementCollection applets() const override { return {}; }
    ElementCollection images() const override { return {}; }
    ElementCollection scripts() const override { return {}; }
    ElementCollection links() const override { return {}; }
    ElementCollection getElementsByTagName(const std::string&) const override { return {}; }
    std::string LoadedTitle() const override { return loadedTitle_; }
    void reset(const std::string& t, const std::string& loaded) {
        title_ = t;
        loadedTitle_ = loaded;
    }

  private:
    QWebEnginePage* page_;
    std::string title_;
    std::string loadedTitle_;
};

VorlanPage::VorlanPage(QWebEngineProfile* profile, QtWebBrowser* owner)
    : QWebEnginePage(profile, owner), owner_(owner) {
    // no certificate or login prompts when silent: refuse quietly
    connect(this, &QWebEnginePage::certificateError, this,
            [](QWebEngineCertificateError e) { e.rejectCertificate(); });
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* auth) { *auth = QAuthenticator(); });
}

bool VorlanPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // What the user opens is the user's; a page opens no local file outside
    // the archive, refused here so that the page stays, with no error page.
    const bool user = type == NavigationTypeTyped || type == NavigationTypeBackForward ||
                      type == NavigationTypeReload;
    if (isMainFrame && !user && owner_->RefusesPage(url)) return false;
    owner_->RaiseBeforeNavigate(url, isMainFrame);
    return true;
}

void VorlanPage::javaScriptAlert(const QUrl& origin, const QString& msg) {
    if (silent) return;
    if (onDialog) return onDialog("alert", FromQ(msg));
    QWebEnginePage::javaScriptAlert(origin, msg);
}

bool VorlanPage::javaScriptConfirm(const QUrl& origin, const QString& msg) {
    if (silent) return false;
    if (onDialog) {
        onDialog("confirm", FromQ(msg));
        return false;
    }
    return QWebEnginePage::javaScriptConfirm(origin, msg);
}

bool VorlanPage::javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& def,
                                  QString* result) {
    if (silent) return false;
    if (onDialog) {
        onDialog("prompt", FromQ(msg));
        if (result) result->clear();
        return true;
    }
    return QWebEnginePage::javaScriptPrompt(origin, msg, def, result);
}

QStringList VorlanPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                    const QStringList& acceptedMimeTypes) {
    if (silent || onDialog) return {};
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}

QtWebBrowser::QtWebBrowser(QWebEngineView* view, QWebEngineProfile* profile, std::string name,
                           std::string registryStore, std::string homeAddress, BrowserRole role)
    : view_(view),
      page_(new VorlanPage(profile, this)),
      name_(std::move(name)),
      registryStore_(std::move(registryStore)),
      homeAddress_(std::move(homeAddress)),
      savedCopyDocument_(role == BrowserRole::kSavedCopy) {
    if (view_) view_->setPage(page_);
    // The engine's save makes the desktop's download folder when there is
    // none, whatever the profile says; each save takes it away again.
    desktopDownloads_ = FromQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    downloadsMissingAtStart_ = !desktopDownloads_.empty() && !IsFolder(desktopDownloads_);
    // The saved copy's document is read from its file: the page's own
    // scripts need not run, and may do nothing there.
    if (savedCopyDocument_)
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    live_ = std::make_unique<LiveDocument>(page_);
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int p) {
        if (events_) events_->ProgressChange(p, 100);
    });
    // A load's start, with the address it is for, and its end as the loading
    // information tells it, which comes after loadFinished and alone knows
    // an error page or the HTTP status.
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& i) {
        if (RefusedLoad(i)) return;
        if (i.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            Started();
            if (onLoadBegun) onLoadBegun(FromQ(i.url().toString(QUrl::FullyEncoded)));
            return;
        }
        const bool http = i.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
        bool came = i.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !i.isErrorPage() &&
                    !(http && i.errorCode() >= 400);
        // an error answer is no page: nothing of it is saved
        std::string failure;
        if (!came) failure = LoadFailureReason(http ? i.errorCode() : 0, FromQ(i.errorString()));
        bool unreachable = !came && !(http && i.errorCode() < 500);
        if (std::string why = refuseLoad ? refuseLoad() : std::string(); !why.empty()) {
            came = unreachable = false;
            failure = std::move(why);
        }
        Finished(came, failure, unreachable);
    });
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        // a refusal stays said when the pointer leaves the link
        if (events_) events_->StatusTextChange(url.isEmpty() ? refusal_ : FromQ(url));
    });
}

QtWebBrowser::~QtWebBrowser() = default;

void QtWebBrowser::Started() {
    refusal_.clear();
    loading_ = true;
    ++loadsStarted_;
    asked_ = {};
    loaded_ = false;
    loadFailure_.clear();
}

// The engine announces a refused navigation as a load of its own and ends
// it a moment later; until then it takes the next navigation for the same
// load. Neither notice concerns the page shown.
bool QtWebBrowser::RefusedLoad(const QWebEngineLoadingInfo& i) {
    const bool refused = std::find(refused_.begin(), refused_.end(), i.url()) != refused_.end();
    if (i.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (refused) {
            refusedStarted_ = true;
            return true;
        }
        refused_.clear();
        return false;
    }
    const bool announced = refusedStarted_;
    refused_.clear();
    refusedStarted_ = false;
    refusedAt_ = {};
    return refused && announced;
}

void QtWebBrowser::Finished(bool ok, const std::string& failure, bool unreachable) {
    loading_ = false;
    loaded_ = ok;
    loadFailure_ = failure;
    // the engine names an untitled page by its address
    const QString t = page_->title();
    const bool untitled = t == page_->url().toString() ||
                          t == page_->url().toString(QUrl::RemoveScheme).mid(2) ||
                          t == page_->url().toDisplayString();
    live_->reset(FromQ(t), untitled ? std::string() : FromQ(t));
    styleSheets_ = ok && !savedCopyDocument_ ? Ask(page_, kStyleSheetsJs) : nullptr;
    if (loadDone_ && loadsStarted_ > loadAskedAt_)
        EndLoad({ok, ok ? std::string() : failure, true});
    if (events_) events_->DocumentComplete(BrowserObject{name_}, LocationURL());
    if (onLoadEnded) onLoadEnded(ok, failure);
    if (unreachable && onLoadFailed)
        onLoadFailed(FromQ(page_->requestedUrl().toString(QUrl::FullyEncoded)));
}

bool QtWebBrowser::RefusesPage(const QUrl& url) {
    if (!bounds_ || !url.isLocalFile()) return false;
    const std::string path = FromQ(url.toLocalFile());
    const RequestDecision d =
        DecideRequest(FromQ(url.toString(QUrl::FullyEncoded)), path, *bounds_, RequestKind::kPage);
    if (!d.refuse) return false;
    refusal_ = "Not opened: " + path + " " + d.why + ".";
    if (refused_.size() >= 16) refused_.erase(refused_.begin());
    refused_.push_back(url);
    refusedAt_ = std::chrono::steady_clock::now();
    if (events_) events_->StatusTextChange(refusal_);
    return true;
}

void QtWebBrowser::RaiseBeforeNavigate(const QUrl& url, bool isMainFrame) {
    if (events_)
        events_->BeforeNavigate2(BrowserObject{isMainFrame ? name_ : name_ + "/frame"},
                                 FromQ(url.toString(QUrl::FullyEncoded)));
}

QUrl TypedAddress(const std::string& typed) {
    // as a browser opens a typed address: www.example.com/ is http
    QUrl url = QUrl::fromUserInput(ToQ(typed).trimmed());
    const bool web = url.scheme() == "http" || url.scheme() == "https";
    if (web && url.host().isEmpty()) return {};
    return url;
}

void QtWebBrowser::Navigate(const std::string& URL) {
    const QUrl url = TypedAddress(URL);
    // the engine would show an empty page in place of the one shown
    if (!url.isValid()) return;
    asked_ = std::chrono::steady_clock::now();
    page_->load(url);
}

void QtWebBrowser::load(const std::string& url, std::function<void(const LoadResult&)> done) {
    loadDone_ = std::move(done);
    loadAskedAt_ = loadsStarted_;
    Navigate(url);
    // the engine says nothing of an address it refuses
    QTimer::singleShot(loadBeginWait_, this, [this, asked = ++loadsAsked_] {
        if (asked == loadsAsked_ && loadDone_ && loadsStarted_ == loadAskedAt_)
            EndLoad({false, "the browser refused the address", false});
    });
}

void QtWebBrowser::EndLoad(const LoadResult& result) {
    auto done = std::move(loadDone_);
    loadDone_ = nullptr;
    done(result);
}

bool QtWebBrowser::IsLoading() const {
    const auto now = std::chrono::steady_clock::now();
    const auto within = [now](std::chrono::steady_clock::time_point t, auto limit) {
        return t != std::chrono::steady_clock::time_point{} && now - t < limit;
    };
    // a refusal's notices still to come would swallow the next load's start
    return loading_ || within(asked_, loadBeginWait_) || within(refusedAt_, kRefusalSettlesWithin);
}

void QtWebBrowser::Navigate2(const std::string& path) {
    if (savedCopyDocument_) savedCopy_.Open(path);
    if (!savedCopyDocument_ || showSavedCopies_) page_->load(QUrl::fromLocalFile(ToQ(path)));
}

void QtWebBrowser::GoBack() {
    page_->triggerAction(QWebEnginePage::Back);
}

void QtWebBrowser::GoHome() {
    Navigate(startPage_.empty() ? ReadSetting("Start Page", homeAddress_) : startPage_);
}

void QtWebBrowser::SetSilent(bool silent) {
    page_->silent = silent;
}

bool QtWebBrowser::DocumentReady() const {
    return !savedCopyDocument_ || savedCopy_.Ready();
}

IHTMLDocument* QtWebBrowser::Document() {
    return savedCopyDocument_ ? savedCopy_.Document() : live_.get();
}

std::string QtWebBrowser::LocationURL() const {
    return FromQ(page_->url().toString(QUrl::FullyEncoded));
}

std::string QtWebBrowser::LocationName() const {
    return FromQ(page_->title());
}

std::int32_t QtWebBrowser::QueryStatusWB(std::int32_t cmdID) const {
    return cmdID == OLECMDID_SAVEAS && loaded_ && !loading_ ? OLECMDF_SUPPORTED_ENABLED : 0;
}

std::string QtWebBrowser::ReadSetting(const char* name, const std::string& fallback) const {
    return ReadUserText(registryStore_, kBrowserKey, name, fallback);
}

std::string QtWebBrowser::loaded_title() const {
    return live_->LoadedTitle();
}

std::string QtWebBrowser::title() const {
    return live_->title().empty() ? FromQ(page_->title()) : live_->title();
}

void QtWebBrowser::set_title(const std::string& t) {
    live_->put_title(t);
}

void QtWebBrowser::style_sheets(std::function<void(Addresses)> done) {
    if (!styleSheets_) styleSheets_ = Ask(page_, kStyleSheetsJs);
    WhenAnswered(styleSheets_, this, 2000, std::move(done));
}

void QtWebBrowser::resource_addresses(std::function<void(Addresses)> done) {
    // asked as a save starts: waited for as long as the save may take
    WhenAnswered(Ask(page_, kResourcesJs, false), this, saveWaitMs_ + 2000, std::move(done));
}

void QtWebBrowser::links(std::function<void(Addresses)> done) {
    WhenAnswered(Ask(page_, kLinksJs, false), this, 3000, std::move(done));
}

void QtWebBrowser::post(std::function<void()> step) {
    QTimer::singleShot(0, this, std::move(step));
}

void QtWebBrowser::post_after(std::chrono::milliseconds after, std::function<void()> step) {
    QTimer::singleShot(after, this, std::move(step));
}

// One save of the page: the engine's download of it, watched until it has
// finished or the time is up, then done told once.
class QtWebBrowser::PageSave : public QObject {
  public:
    PageSave(QtWebBrowser* owner, std::string path, std::function<void(const SaveResult&)> done)
        : QObject(owner),
          owner_(owner),
          path_(std::move(path)),
          address_(owner->LocationURL()),
          done_(std::move(done)) {
        // The folder this save makes goes as the save ends, while the save
        // lock is still held: so another instance's save, under the same
        // lock, finds it missing as this one did. Missing at the start
        // counts too, for a crawl's workers, which save at once under locks
        // of their own. Only ever an empty folder is taken away.
        const std::string& downloads = owner_->desktopDownloads_;
        madeBySave_ =
            !downloads.empty() && (owner_->downloadsMissingAtStart_ || !IsFolder(downloads));
        connect(owner_->page_->profile(), &QWebEngineProfile::downloadRequested, this,
                [this](QWebEngineDownloadRequest* d) {
                    if (request_ || !d->isSavePageDownload() || d->page() != owner_->page_) return;
                    request_ = d;
                    connect(d, &QWebEngineDownloadRequest::isFinishedChanged, this,
                            [this] { End(); });
                    if (d->isFinished()) End();
                });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { End(); });
        timer_.start(owner_->saveWaitMs_);
    }

    // Given up for another save: it tells nobody.
    void Drop() {
        done_ = nullptr;
        timer_.stop();
    }

  private:
    void End() {
        if (!done_) return;
        // taken first: cancelling a save cut short tells of its end at once
        auto done = std::move(done_);
        done_ = nullptr;
        timer_.stop();
        const SaveResult saved = Result();
        if (madeBySave_) ::rmdir(owner_->desktopDownloads_.c_str());
        // The profile keeps every download it was asked for, with the
        // engine's record of it, until it is deleted: one per page saved.
        if (request_ && request_->isFinished()) request_->deleteLater();
        done(saved);  // the last: it may start the next save, which replaces this one
    }

    SaveResult Result() {
        SaveResult r;
        if (!request_) {
            r.failure = "the browser did not start its save";
            return r;
        }
        r.path = FromQ(request_->downloadDirectory() + "/" + request_->downloadFileName());
        if (request_->state() != QWebEngineDownloadRequest::DownloadCompleted) {
            r.failure =
                request_->isFinished()
                    ? "the browser's save failed (" + FromQ(request_->interruptReasonString()) + ")"
                    : "the browser's save did not end within " + WaitText(owner_->saveWaitMs_);
            if (!request_->isFinished()) request_->cancel();
            // a copy cut short is no copy
            std::error_code ec;
            std::filesystem::remove(r.path, ec);
            std::filesystem::remove_all(path_.substr(0, path_.size() - 4) + "_files", ec);
            return r;
        }
        try {
            // a private profile's save names no page, and the archive tells
            // whose a copy is by that name
            ToCrLf(r.path, address_);
            r.completed = true;
        } catch (const FileError& e) {
            r.failure = e.what();
            std::error_code ec;
            std::filesystem::remove(r.path, ec);
        }
        return r;
    }

    QtWebBrowser* owner_;
    std::string path_;
    std::string address_;  // the page the save is of
    bool madeBySave_ = false;
    std::function<void(const SaveResult&)> done_;
    QPointer<QWebEngineDownloadRequest> request_;
    QTimer timer_;
};

void QtWebBrowser::save_complete_page(const std::string& path,
                                      std::function<void(const SaveResult&)> done) {
    if (save_) {  // one that has ended, or is given up for this one
        save_->Drop();
        save_->deleteLater();
    }
    save_ = new PageSave(this, path, std::move(done));
    page_->save(ToQ(path), QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
}

}  // namespace vorlan
