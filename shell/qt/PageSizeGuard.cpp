#include "shell/qt/PageSizeGuard.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <charconv>
#include <fstream>

#include "platform/files/TextPieces.h"
#include "platform/store/cRegistry.h"

namespace vorlan {

std::uint64_t PageSizeLimitMB(const std::string& store) {
    const std::string text = Trim(ReadUserText(store, kSettingsKey, kPageSizeSetting, ""));
    std::uint64_t mb = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
    // at most what a byte count holds
    if (ec != std::errc() || end != text.data() + text.size() || mb == 0 || mb > (1ull << 40))
        return kDefaultPageSizeMB;
    return mb;
}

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
