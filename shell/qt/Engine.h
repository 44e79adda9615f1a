// What every run on the engine shares, with a window or without: the
// options and settings in force, the process's folders and the engine's
// command line, and the session: the proxy, the URL cache, the engine
// profile with its request interceptor, and the catalogue's writer.
#pragma once

#include <QProcessEnvironment>
#include <QWebEngineProfile>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/Waits.h"
#include "platform/net/Connections.h"
#include "platform/qt/RequestInterceptor.h"
#include "platform/store/UrlCache.h"
#include "platform/store/cRegistry.h"
#include "shell/PageArchiver.h"
#include "siteindex/CatalogueWriter.h"

namespace vorlan {

struct AppOptions {
    // Each overrides its setting for this run.
    std::optional<std::string> home, archiveRoot, proxy;
    std::optional<std::uint64_t> pageSizeLimitMB;
    std::string registryStore = cRegistry::DefaultStorePath();
    std::string cachePath = UrlCache::DefaultPath();
    // Nobody at the window (it runs offscreen): its message boxes are
    // answered at once and said on standard error, a page's dialogs too.
    bool unattended = false;
    bool offTheRecord = false;  // engine profile kept in memory only (tests, --private)
    // How long the catalogue waits for another process's hold on it.
    int catalogueWaitMs = ArchiveCatalogue::kBusyWaitMs;
    // How long it waits for the settings store, the save lock, the engine's
    // save, and (without a window) one page's whole road.
    Waits waits = {};
};

// The settings in force: the program's own key, then the command line.
struct AppSettings {
    std::string home, archiveRoot, proxy;
    std::uint64_t pageSizeLimitMB = 0;  // a run without a window refuses larger pages
};
AppSettings ResolveSettings(const AppOptions& options);
// A setting of the program's own key; fallback when unset or empty.
std::string StoredSetting(const std::string& store, const char* name, const std::string& fallback);

class EngineSession {
  public:
    // How the session says what the catalogue's writer could not do, from
    // the writer's thread: the window in a box (queued to its own thread by
    // tell), a run without one on standard error, with the page's address.
    struct Messages {
        std::function<void(const std::string& text)> tell;
        bool onStandardError = false;
    };
    EngineSession(const AppOptions& options, const Messages& messages);
    // After the pages of its profile: the catalogue's writer records what it
    // was given, the addresses requested are written, and the profile ends.
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    // Records what the catalogue's writer was given, and ends it: before
    // whatever its messages go to is gone.
    void EndCatalogueWriter() { catalogueWriter_.reset(); }

    const AppSettings& settings() const { return settings_; }
    const std::string& registryStore() const { return registryStore_; }
    // What was done with an unusable settings store, to be told at start.
    const std::string& storeNote() const { return storeNote_; }
    QWebEngineProfile* profile() const { return profile_; }
    RequestInterceptor& interceptor() const { return *interceptor_; }
    CatalogueWriter& catalogueWriter() const { return *catalogueWriter_; }  // until ended
    // The page archiver's settings in this session: the catalogue's
    // entries go to its writer.
    ArchiverSettings archiverSettings() const;

  private:
    std::string storeNote_;
    AppSettings settings_;
    std::string registryStore_;
    Waits waits_;
    std::unique_ptr<UrlCache> cache_;
    std::shared_ptr<Connections> connections_;  // of the reads the rewriter makes
    QWebEngineProfile* profile_;
    std::unique_ptr<RequestInterceptor> interceptor_;
    std::unique_ptr<CatalogueWriter> catalogueWriter_;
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
// The engine's command line flags: flags given plus the program's own.
QByteArray EngineFlags(QByteArray flags, bool root, const std::string& proxyHost);
std::string ProxyHost(const std::string& proxy);

}  // namespace vorlan
