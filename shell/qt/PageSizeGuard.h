// A limit on what one page may bring in while the engine loads it.
//
// The engine tells nothing of the bytes a load receives, but it receives
// them on this process's own threads: what the process has read so far
// (its "rchar" in /proc/self/io) grows by the page and everything it loads,
// and by little else while a run without a window loads a page. A load
// that grows it past the limit is stopped, and ends as no page, with its
// reason. Where the count cannot be read, nothing is limited.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/qt/QtWebBrowser.h"
#include "shell/qt/RunSettings.h"

namespace vorlan {

// The bytes this process has read so far, from any file or socket.
std::optional<std::uint64_t> BytesReadSoFar();

// "the page is larger than N MB"
std::string TooLargeReason(std::uint64_t limitBytes);

class PageSizeGuard : public QObject {
  public:
    // Watches every load of browser for as long as it lives; limitBytes 0
    // limits nothing.
    PageSizeGuard(QtWebBrowser& browser, std::uint64_t limitBytes);
    ~PageSizeGuard() override;

  private:
    bool Over();

    QtWebBrowser& browser_;
    std::uint64_t limit_;
    std::optional<std::uint64_t> start_;
    bool over_ = false;
    QTimer tick_;
};

}  // namespace vorlan
