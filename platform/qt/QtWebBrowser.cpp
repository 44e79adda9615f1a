#include "platform/qt/QtWebBrowser.h"

#include <unistd.h>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QScopeGuard>
#include <QStandardPaths>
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

#include "platform/Module1.h"
#include "platform/RequestRules.h"
#include "platform/SaveRules.h"
#include "platform/cRegistry.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WaitFor.h"

namespace vorlan {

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
    std::vector<std::string> StyleSheetAddresses() override {
        if (!sheets_) AskStyleSheets();
        // shared with the callback, which may come after the wait gave up
        const auto answer = sheets_;
        WaitFor([&] { return answer->has_value(); }, 2000);
        return answer->value_or(std::vector<std::string>{});
    }
    // Asked as the page finishes loading, so the answer is in by the time
    // the save has ended.
    void AskStyleSheets() {
        sheets_ = std::make_shared<std::optional<std::vector<std::string>>>();
        page_->runJavaScript(
            "Array.from(document.querySelectorAll('link[rel~=stylesheet i][href]'))"
            ".map(l => l.href)",
            [answer = sheets_](const QVariant& v) {
                std::vector<std::string> out;
                for (const QVariant& a : v.toList()) out.push_back(FromQ(a.toString()));
                *answer = std::move(out);
            });
    }
    std::vector<std::string> ResourceAddresses() override {
        if (!resources_) AskResources();
        const auto answer = resources_;
        resources_.reset();  // the next page, or the next save, asks again
        WaitFor([&] { return answer->has_value(); }, 2000);
        return answer->value_or(std::vector<std::string>{});
    }
    // Asked as the save starts, so the answer is in by the time it has ended;
    // scripts add and remove elements until then.
    void AskResources() {
        resources_ = std::make_shared<std::optional<std::vector<std::string>>>();
        page_->runJavaScript(
            "Array.from(document.querySelectorAll('[src], link[href], object[data], [poster]'))"
            ".flatMap(e => ['src', 'href', 'data', 'poster'].filter(n => e.hasAttribute(n) &&"
            " (n != 'href' || e.localName == 'link')).map(n => {"
            " try { return new URL(e.getAttribute(n), document.baseURI).href; }"
            " catch (x) { return ''; } }))",
            [answer = resources_](const QVariant& v) {
                std::vector<std::string> out;
                for (const QVariant& a : v.toList()) out.push_back(FromQ(a.toString()));
                *answer = std::move(out);
            });
    }
    void reset(const std::string& t, const std::string& loaded) {
        title_ = t;
        loadedTitle_ = loaded;
        sheets_.reset();
        resources_.reset();
    }

  private:
    QWebEnginePage* page_;
    std::string title_;
    std::string loadedTitle_;
    std::shared_ptr<std::optional<std::vector<std::string>>> sheets_;
    std::shared_ptr<std::optional<std::vector<std::string>>> resources_;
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
    view_->setPage(page_);
    // The engine's save makes the desktop's download folder when there is
    // none, whatever the profile says; ExecWB takes it away again.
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
        if (i.status() == QWebEngineLoadingInfo::LoadStartedStatus) return Started();
        const bool http = i.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
        bool came = i.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !i.isErrorPage() &&
                    !(http && i.errorCode() >= 400);
        // an error answer is no page: nothing of it is saved
        std::string failure;
        if (!came && http && i.errorCode() >= 400)
            failure = "the server answered " + std::to_string(i.errorCode());
        else if (!came)
            failure = i.errorString().isEmpty()
                          ? "the page did not load"
                          : "the page did not load (" + FromQ(i.errorString()) + ")";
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
    if (ok && !savedCopyDocument_) live_->AskStyleSheets();
    if (events_) events_->DocumentComplete(BrowserObject{name_}, LocationURL());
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

void QtWebBrowser::Navigate(const std::string& URL) {
    // as a browser opens a typed address: www.example.com/ is http
    asked_ = std::chrono::steady_clock::now();
    view_->load(QUrl::fromUserInput(ToQ(URL)));
}

bool QtWebBrowser::IsLoading() const {
    const auto now = std::chrono::steady_clock::now();
    const auto within = [now](std::chrono::steady_clock::time_point t, auto limit) {
        return t != std::chrono::steady_clock::time_point{} && now - t < limit;
    };
    // a refusal's notices still to come would swallow the next load's start
    return loading_ || within(asked_, kLoadBeginsWithin) ||
           within(refusedAt_, kRefusalSettlesWithin);
}

void QtWebBrowser::Navigate2(const std::string& path) {
    savedCopyPath_ = path;
    savedCopy_.reset();
    if (reading_.valid()) reading_.wait();
    if (savedCopyDocument_)
        reading_ = std::async(std::launch::async, [path]() -> std::unique_ptr<cParsedDocument> {
            try {
                return std::make_unique<cParsedDocument>(cParsedDocument::FromFile(path));
            } catch (const FileError&) {
                return nullptr;
            }
        });
    if (!savedCopyDocument_ || showSavedCopies_) view_->load(QUrl::fromLocalFile(ToQ(path)));
}

void QtWebBrowser::GoBack() {
    view_->back();
}

void QtWebBrowser::GoHome() {
    Navigate(startPage_.empty() ? ReadSetting("Start Page", homeAddress_) : startPage_);
}

void QtWebBrowser::SetSilent(bool silent) {
    page_->silent = silent;
}

IHTMLDocument* QtWebBrowser::Document() {
    if (!savedCopyDocument_) return live_.get();
    if (!savedCopy_ && reading_.valid()) savedCopy_ = reading_.get();
    if (!savedCopy_) {
        try {
            savedCopy_ =
                std::make_unique<cParsedDocument>(cParsedDocument::FromFile(savedCopyPath_));
        } catch (const FileError&) {
            savedCopy_ = std::make_unique<cParsedDocument>("", "about:blank");
        }
    }
    return savedCopy_.get();
}

std::string QtWebBrowser::LocationURL() const {
    return FromQ(page_->url().toString(QUrl::FullyEncoded));
}

std::string QtWebBrowser::LocationName() const {
    return FromQ(page_->title());
}

std::int32_t QtWebBrowser::QueryStatusWB(std::int32_t cmdID) {
    return cmdID == OLECMDID_SAVEAS && loaded_ && !loading_ ? OLECMDF_SUPPORTED_ENABLED : 0;
}

std::string QtWebBrowser::ReadSetting(const char* name, const std::string& fallback) const {
    return ReadUserText(registryStore_, kBrowserKey, name, fallback);
}

void QtWebBrowser::ExecWB(std::int32_t cmdID, std::int32_t) {
    if (cmdID != OLECMDID_SAVEAS) return;
    const std::string name = live_->title().empty() ? FromQ(page_->title()) : live_->title();
    lastSave_ = {};
    const std::optional<std::string> base = SaveBase(registryStore_, name);
    if (!base) return;
    const std::string path = *base + ".htm";
    const std::string address = LocationURL();  // the page the save is of

    QPointer<QWebEngineDownloadRequest> request;
    auto conn = connect(page_->profile(), &QWebEngineProfile::downloadRequested, this,
                        [&](QWebEngineDownloadRequest* d) {
                            if (d->isSavePageDownload() && d->page() == page_) request = d;
                        });
    // The folder this save makes goes as the save ends, while the save lock
    // is still held: so another instance's save, under the same lock, finds
    // it missing as this one did. Missing at the start counts too, for a
    // crawl's workers, which save at once under locks of their own. Only
    // ever an empty folder is taken away.
    const bool madeBySave =
        !desktopDownloads_.empty() && (downloadsMissingAtStart_ || !IsFolder(desktopDownloads_));
    const auto takeAway = qScopeGuard([&] {
        if (madeBySave) ::rmdir(desktopDownloads_.c_str());
    });
    live_->AskResources();
    page_->save(ToQ(path), QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
    // The engine saves on its own threads; the window stays live meanwhile.
    WaitFor([&] { return request && request->isFinished(); }, saveWaitMs_);
    disconnect(conn);
    if (!request) {
        lastSave_.failure = "the browser did not start its save";
        return;
    }
    lastSave_.path = FromQ(request->downloadDirectory() + "/" + request->downloadFileName());
    if (request->state() != QWebEngineDownloadRequest::DownloadCompleted) {
        lastSave_.failure =
            request->isFinished()
                ? "the browser's save failed (" + FromQ(request->interruptReasonString()) + ")"
                : "the browser's save did not end within " + WaitText(saveWaitMs_);
        if (!request->isFinished()) request->cancel();
        // a copy cut short is no copy
        std::error_code ec;
        std::filesystem::remove(lastSave_.path, ec);
        std::filesystem::remove_all(*base + "_files", ec);
        return;
    }
    try {
        // a private profile's save names no page, and the archive tells
        // whose a copy is by that name
        ToCrLf(lastSave_.path, address);
        lastSave_.completed = true;
    } catch (const FileError& e) {
        lastSave_.failure = e.what();
        std::error_code ec;
        std::filesystem::remove(lastSave_.path, ec);
    }
}

}  // namespace vorlan
