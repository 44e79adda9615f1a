#include "shell/qt/App.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files/Module1.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WaitFor.h"
#include "shell/qt/NotArchivedPage.h"
#include "shell/qt/WindowHabits.h"

namespace vorlan {

bool OpenInFileManager(const std::string& folder) {
    // not the window's own temporary folder, which goes when the window
    // ends, nor the engine's flags
    QProcess opener;
    opener.setProgram("xdg-open");
    opener.setArguments({ToQ(folder)});
    opener.setProcessEnvironment(UserEnvironment());
    opener.setStandardInputFile(QProcess::nullDevice());
    return opener.startDetached();
}

WebVorlanApp::WebVorlanApp(const AppOptions& options)
    : unattended_(options.unattended), window_(std::make_unique<MainWindow>()) {
    // From the writer's thread: the window says it in a box on its own thread.
    session_ = std::make_unique<EngineSession>(
        options, EngineSession::Messages{[window = window_.get()](const std::string& text) {
                                             QMetaObject::invokeMethod(
                                                 window, [window, text] { window->MsgBox(text); },
                                                 Qt::QueuedConnection);
                                         },
                                         false});
    const AppSettings& s = session_->settings();
    browser1_ =
        std::make_unique<QtWebBrowser>(window_->webBrowser1(), session_->profile(), "WebBrowser1",
                                       options.registryStore, s.home, BrowserRole::kMain);
    browser2_ =
        std::make_unique<QtWebBrowser>(window_->webBrowser2(), session_->profile(), "WebBrowser2",
                                       options.registryStore, s.home, BrowserRole::kSavedCopy);
    if (options.home) browser1_->SetStartPage(*options.home);
    browser1_->SetSaveWait(options.waits.engineSaveMs);
    browser1_->SetLoadBeginWait(options.waits.loadBeginMs);
    browser2_->SetLoadBeginWait(options.waits.loadBeginMs);
    browser1_->KeepPagesWithin(&session_->interceptor().bounds());
    browser2_->KeepPagesWithin(&session_->interceptor().bounds());
    const ArchiverSettings a = session_->archiverSettings();
    form_ = std::make_unique<Form1>(
        *window_, *browser1_, *browser2_, clock_,
        Form1Settings{a.archiveRoot, a.registryStore, s.home, a.cacheReader, true, a.recordEntry,
                      a.waits, a.prepareCatalogue, a.stageEntry});
    window_->attach(form_.get());
    form_->onOutcome = [this](const SaveOutcome& o) { lastOutcome_ = o; };
    window_->onMessage = [this](const std::string&) { ++messages_; };
    if (unattended_) {
        // nobody to answer: the text goes to standard error, the answer is OK
        window_->answerMessage = [](const std::string& text) {
            std::fprintf(stderr, "Web Vorlan: %s\n", text.c_str());
        };
        browser2_->ShowSavedCopies(false);  // nobody sees them
        // nor a page's dialog: told, and answered at once
        browser1_->AnswerDialogs([](const std::string& kind, const std::string& text) {
            std::fprintf(stderr, "Web Vorlan: the page's %s: %s\n", kind.c_str(), text.c_str());
        });
    }

    window_->onReadOffline = [this] { ReadOffline(); };
    window_->onArchivedPages = [this] {
        if (auto d = ArchivedPages()) d->exec();
    };
    window_->onOpenArchiveFolder = [this] {
        // without xdg-open, the desktop's own way, whatever it passes on
        if (!OpenInFileManager(settings().archiveRoot))
            QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(settings().archiveRoot)));
    };
    window_->onSettings = [this] { Settings()->exec(); };
    browser1_->onLoadFailed = [this](const std::string& url) {
        if (!offline_->LoadFailed(url)) OfflineFallback(url);
    };
    offline_ = std::make_unique<OfflineReading>(
        *window_, browser1_->page(),
        ArchiveAccess{s.archiveRoot, s.home, [this]() -> ArchiveCatalogue* {
                          session_->catalogueWriter().Flush();
                          return form_->Catalogue();
                      }});
    // the page's address, from the site, as the Go button and Enter open it
    offline_->notArchived().onOpenOnline = [this](const std::string& address) {
        window_->setTxtURL(address);
        window_->habits()->Opening();
        form_->cmdRefresh_Click();
    };
    offline_->notArchived().onOpenAndArchive = [this](const std::string& address) {
        window_->setTxtURL(address);
        window_->habits()->Opening();
        form_->txtURL_KeyPress(13);
    };
    completer_ = new AddressCompleter(window_->addressBox(), [this] { return form_->Catalogue(); });
    completer_->onEnter = [this] {
        window_->habits()->Opening();
        form_->txtURL_KeyPress(13);
    };
    QObject::connect(browser1_->page(), &QWebEnginePage::loadingChanged, window_.get(),
                     [this](const QWebEngineLoadingInfo& i) {
                         const QString scheme = i.url().scheme();
                         if (i.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                             !i.isErrorPage() && (scheme == "http" || scheme == "https"))
                             completer_->Visited(FromQ(i.url().toString(QUrl::FullyEncoded)),
                                                 FromQ(browser1_->page()->title()));
                     });
    window_->onReload = [this] {
        const std::string address = offline_->ReloadOnline();
        if (address.empty()) return false;
        window_->setTxtURL(address);
        window_->habits()->Opening();
        form_->cmdRefresh_Click();
        return true;
    };
    window_->habits()->FollowLoads(*browser1_);
}

std::string WebVorlanApp::ReadOffline() {
    cIE* ie = form_->IE();
    const QUrl shown(ToQ(browser1_->LocationURL()));
    std::string path = ie->OfflineCopy(FromQ(shown.toString(QUrl::FullyEncoded)));
    if (path.empty()) {  // the site's front page: the one shown, else the home's
        const bool web = shown.scheme() == "http" || shown.scheme() == "https";
        const QUrl site = web ? shown : QUrl::fromUserInput(ToQ(settings().home));
        path = ie->OfflineCopy(FromQ(site.scheme() + "://" + site.host() + "/"));
    }
    if (path.empty()) {
        window_->onArchivedPages();
        return {};
    }
    OpenOffline(path);
    return path;
}

std::unique_ptr<ArchivedPagesDialog> WebVorlanApp::ArchivedPages() {
    std::string why;
    ArchiveCatalogue* c = form_->Catalogue(&why);
    if (!c) {
        window_->MsgBox("Nothing is archived yet. " + why);
        return nullptr;
    }
    session_->catalogueWriter().Flush();
    RebuildCatalogueIfNeeded();
    auto d = std::make_unique<ArchivedPagesDialog>(window_.get(), *c);
    d->onOpen = [this](const std::string& path) { OpenOffline(path); };
    return d;
}

std::unique_ptr<SettingsDialog> WebVorlanApp::Settings() {
    const std::string& store = session_->registryStore();
    const AppSettings& s = settings();
    const StoredSettings stored{StoredSetting(store, "Home Address", s.home),
                                StoredSetting(store, "Archive Root", s.archiveRoot),
                                StoredSetting(store, "Proxy", s.proxy)};
    return std::make_unique<SettingsDialog>(window_.get(), store, stored);
}

void WebVorlanApp::OpenOffline(const std::string& path, const std::string& note) {
    offline_->Open(path, "", false, note);
}

void WebVorlanApp::ShowCatalogueNote() {
    if (ArchiveCatalogue* c = form_->Catalogue())
        if (const std::string note = c->TakeNote(); !note.empty()) window_->MsgBox(note);
}

void WebVorlanApp::RebuildCatalogueIfNeeded() {
    ArchiveCatalogue* c = form_->Catalogue();
    ShowCatalogueNote();
    if (!c || !c->NeedsRebuild()) return;
    std::unique_ptr<QProgressDialog> progress;
    if (!unattended_) {
        progress = std::make_unique<QProgressDialog>("Reading the archive's pages...", QString(), 0,
                                                     100, window_.get());
        progress->setWindowTitle("Archived Pages");
        progress->setMinimumDuration(500);
        progress->setWindowModality(Qt::WindowModal);
    }
    try {
        c->Reindex([&](std::size_t done, std::size_t total) {
            if (!progress) return;
            progress->setMaximum(static_cast<int>(total));
            progress->setValue(static_cast<int>(done));
        });
    } catch (const std::exception& e) {
        window_->MsgBox(e.what());
    }
}

void WebVorlanApp::OfflineFallback(const std::string& url) {
    // only a page of the site that is archived; the archive is not touched
    const std::string path = form_->IE()->OfflineCopy(url);
    if (!path.empty()) offline_->Open(path, url, true);
}

WebVorlanApp::~WebVorlanApp() {
    session_->EndCatalogueWriter();  // what was queued is recorded first
    offline_.reset();
    form_.reset();
    browser2_.reset();
    browser1_.reset();
    window_.reset();
    session_.reset();
}

void WebVorlanApp::Start() {
    window_->show();
    if (!session_->storeNote().empty()) window_->MsgBox(session_->storeNote());
    form_->Form_Load();
    // the window lists what the tree holds
    if (!unattended_) RebuildCatalogueIfNeeded();
}

bool WebVorlanApp::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return vorlan::WaitFor(done, timeoutMs);
}

std::string WebVorlanApp::ArchiveOne(const std::string& url, int timeoutMs, bool* messageShown) {
    WaitFor([this] { return !browser1_->IsLoading() && !form_->Saving(); }, timeoutMs);
    lastOutcome_.reset();
    // nothing else is archived, and a browser page would never end a run
    const QString scheme = QUrl::fromUserInput(ToQ(url)).scheme();
    if (scheme != "http" && scheme != "https") {
        lastOutcome_ = SaveOutcome{SaveOutcome::Kind::kNotWebAddress, "", ""};
        if (messageShown) *messageShown = false;
        return StatusText(*lastOutcome_);
    }
    const int before = messages_;
    const int started = browser1_->loadsStarted();
    window_->setTxtURL(url);
    form_->txtURL_KeyPress(13);
    WaitFor(
        [this, started] {
            return (lastOutcome_ && !form_->Saving()) ||
                   (!browser1_->IsLoading() && browser1_->loadsStarted() == started);
        },
        timeoutMs);
    if (!lastOutcome_ && browser1_->loadsStarted() == started) {
        // nothing began: no page of it may be archived in its place
        form_->ArchiveArmed = kFalse;
        lastOutcome_ = SaveOutcome{SaveOutcome::Kind::kOnlineSaveFailed, "",
                                   "the browser refused the address"};
    }
    session_->interceptor().Flush();
    if (messageShown) *messageShown = messages_ != before;
    return lastOutcome_ ? StatusText(*lastOutcome_) : std::string();
}

}  // namespace vorlan
