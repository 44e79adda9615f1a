// Sees every request of the profile: records web addresses in the URL cache,
// opens archived files whatever the letter case of their reference, and
// refuses what a page asks of local files outside the archive.
#pragma once

#include <QWebEngineUrlRequestInterceptor>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/RequestRules.h"
#include "platform/store/UrlCache.h"

namespace vorlan {

class RequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    // archiveRoot: where a folder request opens the folder's archived index
    // page, and the only place a page may reach local files in.
    explicit RequestInterceptor(UrlCache* cache, std::string archiveRoot = "",
                                QObject* parent = nullptr);
    ~RequestInterceptor() override;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    // Writes the addresses seen since the last flush in one transaction;
    // from any thread.
    void Flush();
    // Files of the program's own that no page may reach, in the archive or not.
    void KeepFromPages(std::vector<std::string> paths) {
        bounds_ = Resolved(FileBounds{bounds_.archiveRoot, std::move(paths), {}, {}});
    }
    const FileBounds& bounds() const { return bounds_; }

  private:
    UrlCache* cache_;
    FileBounds bounds_;
    std::mutex mutex_;       // the addresses seen
    std::mutex writeMutex_;  // the cache's writes
    std::vector<std::string> pending_;
    bool flushQueued_ = false;
};

}  // namespace vorlan
