#include "shell/qt/Engine.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QNetworkProxy>
#include <QUrl>
#include <QWebEngineSettings>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files/Module1.h"
#include "platform/qt/QtText.h"
#include "shell/qt/Options.h"
#include "shell/qt/PageSizeGuard.h"

namespace vorlan {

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

void PrepareEngineEnvironment(const std::string& proxy) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            EngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), ::geteuid() == 0, ProxyHost(proxy)));
}

EngineSession::EngineSession(const AppOptions& options, const Messages& messages)
    : storeNote_(cRegistry::SetAsideIfUnusable(options.registryStore)),
      settings_(ResolveSettings(options)),
      registryStore_(options.registryStore),
      waits_(options.waits) {
    if (!settings_.proxy.empty()) {
        const QUrl p = QUrl::fromUserInput(ToQ(settings_.proxy));
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, p.host(),
                                                         static_cast<quint16>(p.port(3128)),
                                                         p.userName(), p.password()));
    }
    cache_ = std::make_unique<UrlCache>(options.cachePath);
    connections_ = std::make_shared<Connections>();
    profile_ = options.offTheRecord ? new QWebEngineProfile() : new QWebEngineProfile("webvorlan");
    interceptor_ = std::make_unique<RequestInterceptor>(cache_.get(), settings_.archiveRoot);
    // the program's own files, out of an archived page's reach
    interceptor_->KeepFromPages({options.registryStore, options.cachePath, DataFolder(),
                                 FromQ(profile_->persistentStoragePath()),
                                 FromQ(profile_->cachePath()),
                                 settings_.archiveRoot + ArchiveCatalogue::kFileName,
                                 settings_.archiveRoot + Provenance::kFileName});
    profile_->setUrlRequestInterceptor(interceptor_.get());
    // what the engine downloads by itself stays in the program's own folder
    profile_->setDownloadPath(ToQ(DataFolder() + "downloads"));
    profile_->settings()->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    catalogueWriter_ = std::make_unique<CatalogueWriter>(
        settings_.archiveRoot,
        [messages](const CatalogueEntry& e, const std::string& why) {
            messages.tell(messages.onStandardError
                              ? e.address +
                                    " is archived, but the catalogue could not be written: " + why +
                                    ". webvorlan --reindex will add it."
                              : CatalogueFailureMessage(why));
        },
        messages.tell, options.catalogueWaitMs);
}

EngineSession::~EngineSession() {
    catalogueWriter_.reset();  // what was queued is recorded first
    interceptor_->Flush();
    profile_->setUrlRequestInterceptor(nullptr);
    delete profile_;
}

ArchiverSettings EngineSession::archiverSettings() const {
    ArchiverSettings a;
    a.archiveRoot = settings_.archiveRoot;
    a.registryStore = registryStore_;
    a.cacheReader = [cache = cache_.get(), proxy = settings_.proxy, connections = connections_,
                     interceptor = interceptor_.get()] {
        // the page's own requests are in the cache before it is searched
        interceptor->Flush();
        return std::make_unique<cReadCacheFile>(cache, proxy, connections);
    };
    a.recordEntry = [writer = catalogueWriter_.get()](const CatalogueEntry& e, std::string html) {
        writer->Record(e, std::move(html));
    };
    a.prepareCatalogue = [writer = catalogueWriter_.get()] { writer->Prepare(); };
    a.stageEntry = [writer = catalogueWriter_.get()](const std::string& title,
                                                     std::shared_ptr<const HtmlTags> tags) {
        writer->Stage(title, std::move(tags));
    };
    a.waits = waits_;
    return a;
}

}  // namespace vorlan
