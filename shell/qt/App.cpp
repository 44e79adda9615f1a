#include "shell/qt/App.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QProcess>
#include <QProgressDialog>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Module1.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WaitFor.h"
#include "shell/qt/PageSizeGuard.h"

namespace vorlan {

namespace {

std::string Setting(const std::string& store, const char* name, const std::string& fallback) {
    std::string s = ReadUserText(store, kSettingsKey, name, fallback);
    return s.empty() ? fallback : s;
}

std::optional<QProcessEnvironment>& StartEnvironment() {
    static std::optional<QProcessEnvironment> environment;
    return environment;
}

// The main browser as the save controller of an archive run sees it: the
// home page is not loaded at start, so no site is asked for anything but
// the addresses given.
class AskedOnly : public IWebBrowser {
  public:
    explicit AskedOnly(IWebBrowser& b) : b_(b) {}
    void SetEvents(IWebBrowserEvents* events) override { b_.SetEvents(events); }
    void Navigate(const std::string& URL) override { b_.Navigate(URL); }
    void Navigate2(const std::string& path) override { b_.Navigate2(path); }
    void GoBack() override { b_.GoBack(); }
    void GoHome() override {}
    void SetSilent(bool silent) override { b_.SetSilent(silent); }
    IHTMLDocument* Document() override { return b_.Document(); }
    std::string LocationURL() const override { return b_.LocationURL(); }
    std::string LocationName() const override { return b_.LocationName(); }
    std::int32_t QueryStatusWB(std::int32_t cmdID) override { return b_.QueryStatusWB(cmdID); }
    void ExecWB(std::int32_t cmdID, std::int32_t opt) override { b_.ExecWB(cmdID, opt); }
    std::string DefaultValue() const override { return b_.DefaultValue(); }
    SaveResult LastSave() const override { return b_.LastSave(); }
    std::string LoadFailure() const override { return b_.LoadFailure(); }

  private:
    IWebBrowser& b_;
};

}  // namespace

QByteArray EngineFlags(QByteArray flags, bool root, const std::string& proxyHost) {
    auto add = [&flags](const QByteArray& flag) {
        if (!flags.contains(flag)) flags += (flags.isEmpty() ? "" : " ") + flag;
    };
    // Nothing may leave the machine but the page's own requests, through
    // the proxy when one is set: no DNS prefetching, preconnects or
    // background requests of the engine's own.
    add("--dns-prefetch-disable");
    add("--disable-background-networking");
    add("--disable-features=NetworkPrediction,PreconnectToSearch,SpeculativePreconnect,"
        "PrefetchPrivacyChanges,Prerender2");
    // A page that turns prefetching on (x-dns-prefetch-control) still has
    // its link hosts resolved by the system resolver, proxy or not: with a
    // proxy, no name but the proxy's is resolved here at all.
    if (!proxyHost.empty() && !flags.contains("--host-resolver-rules"))
        add("--host-resolver-rules=\"MAP * ~NOTFOUND , EXCLUDE " +
            QByteArray::fromStdString(proxyHost) + "\"");
    if (root) add("--no-sandbox");
    return flags;
}

std::string ProxyHost(const std::string& proxy) {
    if (proxy.empty()) return {};
    return FromQ(QUrl::fromUserInput(ToQ(proxy)).host());
}

std::string DataFolder() {
    return UserDataPath("XDG_DATA_HOME", ".local/share", "");
}

std::string RunFolder() {
    return DataFolder() + "tmp/" + std::to_string(::getpid()) + "/";
}

QProcessEnvironment UserEnvironment() {
    return StartEnvironment().value_or(QProcessEnvironment::systemEnvironment());
}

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

void RemoveFoldersOfEndedProcesses(const std::string& folder) {
    for (const FolderEntry& e :
         IsFolder(folder) ? ListFolder(folder) : std::vector<FolderEntry>{}) {
        const int pid = std::atoi(e.name.c_str());
        if (e.isFolder && pid > 0 && std::to_string(pid) == e.name && ::kill(pid, 0) != 0 &&
            errno == ESRCH) {
            std::error_code ec;
            std::filesystem::remove_all(folder + e.name, ec);
        }
    }
}

// It runs first in main, before any thread is started: setenv cannot race.
// NOLINTBEGIN(concurrency-mt-unsafe)
std::string PrepareUserFolders() {
    if (!StartEnvironment()) StartEnvironment() = QProcessEnvironment::systemEnvironment();
    const std::string home = HomeFolder();
    if (home.empty())
        return "No home folder: set HOME to the folder the archive and settings belong in.";
    ::setenv("HOME", home.c_str(), 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || !IsFolder(runtime)) {
        const std::string own = DataFolder() + "runtime";
        try {
            CreateFolders(own);
        } catch (const FileError& e) {
            return std::string("No runtime folder: ") + e.what();
        }
        ::chmod(own.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    }
    // The engine's temporary files (a save cut short leaves them) in a
    // folder of this process's own; those of processes gone are swept.
    const std::string temps = DataFolder() + "tmp/";
    RemoveFoldersOfEndedProcesses(temps);
    const std::string mine = RunFolder();
    try {
        CreateFolders(mine);
    } catch (const FileError& e) {
        return std::string("No folder for temporary files: ") + e.what();
    }
    ::setenv("TMPDIR", mine.substr(0, mine.size() - 1).c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(RunFolder(), ec);
    });
    return {};
}
// NOLINTEND(concurrency-mt-unsafe)

void PrepareEngineEnvironment(const std::string& proxy) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            EngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), ::geteuid() == 0, ProxyHost(proxy)));
}

AppSettings ResolveSettings(const AppOptions& o) {
    AppSettings s;
    s.home = o.home ? *o.home : Setting(o.registryStore, "Home Address", "www.example.com/");
    s.archiveRoot = ExpandHome(o.archiveRoot ? *o.archiveRoot
                                             : Setting(o.registryStore, "Archive Root", "~/ARC/"));
    s.proxy = o.proxy ? *o.proxy : Setting(o.registryStore, "Proxy", "");
    s.pageSizeLimitMB = o.pageSizeLimitMB ? *o.pageSizeLimitMB : PageSizeLimitMB(o.registryStore);
    return s;
}

WebVorlanApp::WebVorlanApp(const AppOptions& options)
    : storeNote_(cRegistry::SetAsideIfUnusable(options.registryStore)),
      settings_(ResolveSettings(options)),
      registryStore_(options.registryStore) {
    if (!settings_.proxy.empty()) {
        const QUrl p = QUrl::fromUserInput(ToQ(settings_.proxy));
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, p.host(),
                                                         static_cast<quint16>(p.port(3128)),
                                                         p.userName(), p.password()));
    }
    cache_ = std::make_unique<UrlCache>(options.cachePath);
    profile_ = options.offTheRecord ? new QWebEngineProfile() : new QWebEngineProfile("webvorlan");
    interceptor_ = std::make_unique<RequestInterceptor>(cache_.get(), settings_.archiveRoot);
    // the program's own files, out of an archived page's reach
    interceptor_->KeepFromPages({options.registryStore, options.cachePath, DataFolder(),
                                 FromQ(profile_->persistentStoragePath()),
                                 FromQ(profile_->cachePath()),
                                 settings_.archiveRoot + ArchiveCatalogue::kFileName});
    profile_->setUrlRequestInterceptor(interceptor_.get());
    // what the engine downloads by itself stays in the program's own folder
    profile_->setDownloadPath(ToQ(DataFolder() + "downloads"));
    profile_->settings()->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);

    window_ = std::make_unique<MainWindow>(options.headless);
    browser1_ =
        std::make_unique<QtWebBrowser>(window_->webBrowser1(), profile_, "WebBrowser1",
                                       options.registryStore, settings_.home, BrowserRole::kMain);
    browser2_ = std::make_unique<QtWebBrowser>(window_->webBrowser2(), profile_, "WebBrowser2",
                                               options.registryStore, settings_.home,
                                               BrowserRole::kSavedCopy);
    if (options.home) browser1_->SetStartPage(*options.home);
    browser1_->SetSaveWait(options.waits.engineSaveMs);
    browser1_->KeepPagesWithin(&interceptor_->bounds());
    browser2_->KeepPagesWithin(&interceptor_->bounds());
    UrlCache* cache = cache_.get();
    const std::string proxy = settings_.proxy;
    // From the writer's thread: an archive run says it at once on standard
    // error, the window in a message box on its own thread.
    auto tell = [window = window_.get(), archiveRun = options.archiveRun](const std::string& text) {
        if (archiveRun) {
            std::fprintf(stderr, "webvorlan: %s\n", text.c_str());
            return;
        }
        QMetaObject::invokeMethod(
            window, [window, text] { window->MsgBox(text); }, Qt::QueuedConnection);
    };
    catalogueWriter_ = std::make_unique<CatalogueWriter>(
        settings_.archiveRoot,
        [tell, archiveRun = options.archiveRun](const CatalogueEntry& e, const std::string& why) {
            tell(archiveRun ? e.address + " is archived, but the catalogue could not be written: " +
                                  why + ". webvorlan --reindex will add it."
                            : CatalogueFailureMessage(why));
        },
        tell, options.catalogueWaitMs);
    Form1Settings formSettings{settings_.archiveRoot, options.registryStore, settings_.home,
                               [cache, proxy, interceptor = interceptor_.get()] {
                                   // the page's own requests are in the cache before it is searched
                                   interceptor->Flush();
                                   return std::make_unique<cReadCacheFile>(cache, proxy);
                               }};
    formSettings.waits = options.waits;
    formSettings.recordEntry = [writer = catalogueWriter_.get()](const CatalogueEntry& e) {
        writer->Record(e);
    };
    if (options.archiveRun) askedOnly_ = std::make_unique<AskedOnly>(*browser1_);
    form_ = std::make_unique<Form1>(*window_, askedOnly_ ? *askedOnly_ : *browser1_, *browser2_,
                                    clock_, std::move(formSettings));
    window_->attach(form_.get());
    form_->onOutcome = [this](const SaveOutcome& o) { lastOutcome_ = o; };
    window_->onMessage = [this](const std::string&) { ++messages_; };

    window_->onReadOffline = [this] { ReadOffline(); };
    window_->onArchivedPages = [this] {
        if (auto d = ArchivedPages()) d->exec();
    };
    window_->onOpenArchiveFolder = [this] {
        // without xdg-open, the desktop's own way, whatever it passes on
        if (!OpenInFileManager(settings_.archiveRoot))
            QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(settings_.archiveRoot)));
    };
    window_->onSettings = [this] { Settings()->exec(); };
    browser1_->onLoadFailed = [this](const std::string& url) { OfflineFallback(url); };
    if (options.headless) browser2_->ShowSavedCopies(false);  // nobody sees them
    if (options.headless)  // nobody to answer a page's dialog: told, and answered at once
        browser1_->AnswerDialogs([](const std::string& kind, const std::string& text) {
            std::fprintf(stderr, "Web Vorlan: the page's %s: %s\n", kind.c_str(), text.c_str());
        });
}

std::string WebVorlanApp::ReadOffline() {
    cIE* ie = form_->IE();
    const QUrl shown(ToQ(browser1_->LocationURL()));
    std::string path = ie->OfflineCopy(FromQ(shown.toString(QUrl::FullyEncoded)));
    if (path.empty()) {  // the site's front page: the one shown, else the home's
        const bool web = shown.scheme() == "http" || shown.scheme() == "https";
        const QUrl site = web ? shown : QUrl::fromUserInput(ToQ(settings_.home));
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
    catalogueWriter_->Flush();
    RebuildCatalogueIfNeeded();
    auto d = std::make_unique<ArchivedPagesDialog>(window_.get(), *c);
    d->onOpen = [this](const std::string& path) { OpenOffline(path); };
    return d;
}

std::unique_ptr<SettingsDialog> WebVorlanApp::Settings() {
    const StoredSettings stored{Setting(registryStore_, "Home Address", settings_.home),
                                Setting(registryStore_, "Archive Root", settings_.archiveRoot),
                                Setting(registryStore_, "Proxy", settings_.proxy)};
    return std::make_unique<SettingsDialog>(window_.get(), registryStore_, stored);
}

void WebVorlanApp::OpenOffline(const std::string& path, const std::string& note) {
    QWebEnginePage* page = browser1_->view()->page();
    if (!note.empty()) {
        // after the browser's own handling of the load's end, which sets the panel too
        auto done = std::make_shared<QMetaObject::Connection>();
        *done = QObject::connect(page, &QWebEnginePage::loadingChanged, window_.get(),
                                 [this, note, done](const QWebEngineLoadingInfo& i) {
                                     if (i.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                                         return;
                                     QObject::disconnect(*done);
                                     window_->setStatusPanel1(note);
                                 });
    }
    browser1_->view()->load(QUrl::fromLocalFile(ToQ(path)));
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
    if (!window_->headless()) {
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
    if (path.empty()) return;
    std::int64_t when = 0;
    catalogueWriter_->Flush();
    if (ArchiveCatalogue* c = form_->Catalogue())
        if (auto e = c->Find(url)) when = e->archived;
    if (when == 0) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) when = static_cast<std::int64_t>(st.st_mtime);
    }
    OpenOffline(path, "Site unreachable: showing the copy archived " + ArchivedDate(when));
}

WebVorlanApp::~WebVorlanApp() {
    SetYieldHook(nullptr);
    catalogueWriter_.reset();  // what was queued is recorded first
    form_.reset();
    browser2_.reset();
    browser1_.reset();
    window_.reset();
    interceptor_->Flush();
    profile_->setUrlRequestInterceptor(nullptr);
    delete profile_;
}

void WebVorlanApp::Start() {
    SetYieldHook([] { QCoreApplication::processEvents(); });
    window_->show();
    if (!storeNote_.empty()) window_->MsgBox(storeNote_);
    form_->Form_Load();
    // the window lists what the tree holds; a headless run only adds to it
    if (!window_->headless()) RebuildCatalogueIfNeeded();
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
    interceptor_->Flush();
    if (messageShown) *messageShown = messages_ != before;
    return lastOutcome_ ? StatusText(*lastOutcome_) : std::string();
}

}  // namespace vorlan
