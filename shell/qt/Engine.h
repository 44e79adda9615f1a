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

#include "platform/net/Connections.h"
#include "platform/qt/RequestInterceptor.h"
#include "platform/store/UrlCache.h"
#include "platform/store/cRegistry.h"
#include "shell/PageArchiver.h"
#include "shell/qt/RunSettings.h"
#include "siteindex/CatalogueWriter.h"

namespace vorlan {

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
// The engine's command line flags: flags given plus the program's own.
QByteArray EngineFlags(QByteArray flags, bool root, const std::string& proxyHost);
std::string ProxyHost(const std::string& proxy);

}  // namespace vorlan
