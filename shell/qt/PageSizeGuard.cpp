#include "shell/qt/PageSizeGuard.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <charconv>
#include <fstream>

#include "platform/files/TextPieces.h"
#include "platform/store/cRegistry.h"

namespace vorlan {

std::optional<std::uint64_t> BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string field; io >> field;) {
        std::uint64_t n = 0;
        if (!(io >> n)) break;
        if (field == "rchar:") return n;
    }
    return std::nullopt;
}

std::string TooLargeReason(std::uint64_t limitBytes) {
    const std::uint64_t mb = std::uint64_t{1024} * 1024;
    if (limitBytes % mb == 0)
        return "the page is larger than " + std::to_string(limitBytes / mb) + " MB";
    return "the page is larger than " + std::to_string(limitBytes) + " bytes";
}

PageSizeGuard::PageSizeGuard(QtWebBrowser& browser, std::uint64_t limitBytes)
    : browser_(browser), limit_(limitBytes) {
    if (limit_ == 0 || !BytesReadSoFar()) return;
    QWebEnginePage* page = browser_.page();
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        start_ = BytesReadSoFar();
        over_ = false;
        tick_.start();
    });
    // often enough that a fast load cannot run far past the limit
    tick_.setInterval(50);
    connect(&tick_, &QTimer::timeout, this, [this, page] {
        if (!Over()) return;
        tick_.stop();
        page->triggerAction(QWebEnginePage::Stop);
    });
    browser_.refuseLoad = [this] {
        tick_.stop();
        const bool over = Over();
        start_.reset();
        return over ? TooLargeReason(limit_) : std::string();
    };
}

PageSizeGuard::~PageSizeGuard() {
    browser_.refuseLoad = nullptr;
}

bool PageSizeGuard::Over() {
    if (over_ || !start_) return over_;
    const auto now = BytesReadSoFar();
    over_ = now && *now > *start_ && *now - *start_ > limit_;
    return over_;
}

}  // namespace vorlan
