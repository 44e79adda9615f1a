// The program: settings and command line, the engine profile with its
// request interceptor, the two browsers, the window and its handlers.
#pragma once

#include <QProcessEnvironment>
#include <QWebEngineProfile>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UrlCache.h"
#include "platform/qt/QtWebBrowser.h"
#include "platform/qt/RequestInterceptor.h"
#include "shell/Form1.h"
#include "shell/qt/ArchiveDialogs.h"
#include "shell/qt/MainWindow.h"
#include "shell/qt/Options.h"
#include "siteindex/CatalogueWriter.h"

namespace vorlan {

struct AppOptions {
    // Each overrides its setting for this run.
    std::optional<std::string> home, archiveRoot, proxy;
    std::optional<std::uint64_t> pageSizeLimitMB;
    std::string registryStore = cRegistry::DefaultStorePath();
    std::string cachePath = UrlCache::DefaultPath();
    bool headless = false;
    bool offTheRecord = false;  // engine profile kept in memory only (tests, --private)
    // A headless --archive run or a crawl worker: only the addresses asked
    // are loaded (no home page at start), and what the catalogue could not
    // do is said on standard error with the page.
    bool archiveRun = false;
    // How long the catalogue waits for another process's hold on it.
    int catalogueWaitMs = ArchiveCatalogue::kBusyWaitMs;
    // How long it waits for the settings store, the save lock and the engine's save.
    Waits waits = {};
};

// The settings in force: the program's own key, then the command line.
struct AppSettings {
    std::string home, archiveRoot, proxy;
    std::uint64_t pageSizeLimitMB = 0;  // a run without a window refuses larger pages
};
AppSettings ResolveSettings(const AppOptions& options);

class WebVorlanApp {
  public:
    explicit WebVorlanApp(const AppOptions& options);
    ~WebVorlanApp();

    // Shows the window and runs its start-up.
    void Start();

    // The window's own road for one address: typed into the address box,
    // Enter, then the page's notifications, until the save run has ended.
    // Returns the final status line; messageShown tells whether a message
    // box came up meanwhile.
    std::string ArchiveOne(const std::string& url, int timeoutMs, bool* messageShown);
    // How the last ArchiveOne ended; nothing when it timed out.
    const std::optional<SaveOutcome>& lastOutcome() const { return lastOutcome_; }
    // Lets the event loop run until done() or the time is up.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);

    // The Archive menu's work. ReadOffline opens the archived copy of the
    // page shown, else the site's archived front page, and returns its path;
    // with neither it shows the catalogue and returns "".
    std::string ReadOffline();
    // The catalogue's window, not yet shown; null (and a message) when
    // there is no archive to list.
    std::unique_ptr<ArchivedPagesDialog> ArchivedPages();
    std::unique_ptr<SettingsDialog> Settings();
    // Shows an offline copy in the main browser; note goes to panel 1 once
    // it has loaded.
    void OpenOffline(const std::string& path, const std::string& note = "");
    // Rebuilds the catalogue when it is missing, damaged, older, or was
    // never filled from the tree, with a progress window when shown.
    void RebuildCatalogueIfNeeded();
    // Returns once every archived page handed to the catalogue is in it.
    void FlushCatalogue() { catalogueWriter_->Flush(); }

    MainWindow& window() { return *window_; }
    Form1& form() { return *form_; }
    QtWebBrowser& browser1() { return *browser1_; }
    QtWebBrowser& browser2() { return *browser2_; }
    const AppSettings& settings() const { return settings_; }

  private:
    void OfflineFallback(const std::string& url);
    // Tells what opening the window's catalogue did (a foreign file set aside).
    void ShowCatalogueNote();

    std::string storeNote_;  // what was done with an unusable settings store
    AppSettings settings_;
    std::string registryStore_;
    std::unique_ptr<UrlCache> cache_;
    std::unique_ptr<CatalogueWriter> catalogueWriter_;
    QWebEngineProfile* profile_;
    std::unique_ptr<RequestInterceptor> interceptor_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QtWebBrowser> browser1_, browser2_;
    std::unique_ptr<IWebBrowser> askedOnly_;  // browser1_ as an archive run's Form1 sees it
    SystemClock clock_;
    std::unique_ptr<Form1> form_;
    std::optional<SaveOutcome> lastOutcome_;
    int messages_ = 0;
};

// Sets up the engine's command line for this process: its sandbox is turned
// off only when running as root, where it cannot start.
// proxy: the proxy setting of the run, whose host alone is resolved here.
void PrepareEngineEnvironment(const std::string& proxy = "");
// The home folder (from the system when HOME is unset) and a runtime folder
// of the program's own when the session gives none, and a temporary folder
// of the process's own, removed at exit, so that neither the program nor the
// engine writes into the working or the system's temporary folder.
// Returns why not, or "".
std::string PrepareUserFolders();
// Removes each folder in folder named after the number of a process that
// has ended (one a process of the program kept for itself).
void RemoveFoldersOfEndedProcesses(const std::string& folder);
// The program's data folder, ending with "/".
std::string DataFolder();
// This process's own temporary folder (TMPDIR once PrepareUserFolders ran),
// removed at exit; ends with "/".
std::string RunFolder();
// The environment the program was started with, before PrepareUserFolders
// and the engine's set-up changed it: what a program the window starts gets.
QProcessEnvironment UserEnvironment();
// Opens folder in the desktop's file manager (xdg-open) with the user's
// own environment; false when it could not be started.
bool OpenInFileManager(const std::string& folder);
// The engine's command line flags: flags given plus the program's own.
QByteArray EngineFlags(QByteArray flags, bool root, const std::string& proxyHost);
std::string ProxyHost(const std::string& proxy);

}  // namespace vorlan
