// A limit on what one page may bring in while the engine loads it.
//
// The engine tells nothing of the bytes a load receives, but it receives
// them on a thread of this process, its network's: what that thread has
// read so far (its "rchar" in /proc/self/task/N/io) grows by the page and
// everything it loads, and by nothing the program reads itself meanwhile
// (the page before, rewritten; its resources). Engine pages load one at a
// time. A load that grows the count past the limit is stopped, and ends as
// no page, with its reason. Without that thread the whole process's count
// serves; where neither can be read, nothing is limited.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/qt/QtWebBrowser.h"
#include "shell/qt/RunSettings.h"

namespace vorlan {

// The bytes the engine's network has read so far: its thread's, or this
// process's from any file or socket. knownThread: the network's thread as
// found before, looked at first.
struct BytesRead {
    std::uint64_t bytes = 0;
    int thread = 0;  // the network's thread; 0: the whole process
};
std::optional<BytesRead> BytesReadSoFar(int knownThread = 0);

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
    std::optional<BytesRead> start_;
    int networkThread_ = 0;  // as last found
    bool over_ = false;
    QTimer tick_;
};

}  // namespace vorlan
