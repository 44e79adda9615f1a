// Sees every request of the profile: records web addresses in the URL cache
// and opens archived files whatever the letter case of their reference.
#pragma once

#include <QWebEngineUrlRequestInterceptor>
#include <string>
#include <vector>

#include "platform/UrlCache.h"

namespace vorlan {

class RequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    // archiveRoot: where a folder request opens the folder's archived index page.
    explicit RequestInterceptor(UrlCache* cache, std::string archiveRoot = "",
                                QObject* parent = nullptr);
    ~RequestInterceptor() override;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    // Writes the addresses seen since the last flush in one transaction.
    void Flush();

  private:
    UrlCache* cache_;
    std::string archiveRoot_;
    std::vector<std::string> pending_;
    bool flushQueued_ = false;
};

}  // namespace vorlan
