#include "platform/qt/RequestInterceptor.h"

#include <QTimer>
#include <QUrl>
#include <stdexcept>

#include "platform/engine/RequestRules.h"
#include "platform/qt/QtText.h"

namespace vorlan {

namespace {

RequestKind KindOf(const QWebEngineUrlRequestInfo& info) {
    using I = QWebEngineUrlRequestInfo;
    switch (info.resourceType()) {
        case I::ResourceTypeMainFrame:
        case I::ResourceTypeNavigationPreloadMainFrame:
            switch (info.navigationType()) {
                case I::NavigationTypeTyped:
                case I::NavigationTypeBackForward:
                case I::NavigationTypeReload:
                    return RequestKind::kUserPage;
                default:
                    return RequestKind::kPage;
            }
        case I::ResourceTypeXhr:  // fetch too
        case I::ResourceTypePing:
        case I::ResourceTypeCspReport:
            return RequestKind::kScriptRead;
        default:
            return RequestKind::kResource;
    }
}

}  // namespace

RequestInterceptor::RequestInterceptor(UrlCache* cache, std::string archiveRoot, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent),
      cache_(cache),
      bounds_(Resolved(FileBounds{std::move(archiveRoot), {}, {}, {}})) {}

RequestInterceptor::~RequestInterceptor() {
    Flush();
}

void RequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    RequestDecision d =
        DecideRequest(FromQ(url.toString(QUrl::FullyEncoded)),
                      url.isLocalFile() ? FromQ(url.toLocalFile()) : "", bounds_, KindOf(info));
    if (d.refuse) {
        info.block(true);
        return;
    }
    if (!d.redirectPath.empty()) info.redirect(QUrl::fromLocalFile(ToQ(d.redirectPath)));
    if (d.record && cache_) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(FromQ(url.toString(QUrl::FullyEncoded)));
        // one write per burst of requests, not one per request
        if (!flushQueued_) {
            flushQueued_ = true;
            QTimer::singleShot(200, this, [this] { Flush(); });
        }
    }
}

void RequestInterceptor::Flush() {
    // one write after the other, in the order seen; the requests of the
    // page loading meanwhile wait for no write
    std::lock_guard<std::mutex> writing(writeMutex_);
    std::vector<std::string> seen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        flushQueued_ = false;
        seen.swap(pending_);
    }
    if (seen.empty() || !cache_) return;
    try {
        cache_->Record(seen);
    } catch (const std::exception&) {
        // an unwritable cache only costs the applet copies of later pages
    }
}

}  // namespace vorlan
