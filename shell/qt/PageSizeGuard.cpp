/*
 * Cuts off a page load once it has read more bytes than allowed. A count is taken when a load
 * starts, a timer compares it with the current one while the load runs, and the browser's
 * refuseLoad hook makes the last comparison and returns the reason. Counts compare only when they
 * come from the same source, so each carries its thread.
 */
#include "shell/qt/PageSizeGuard.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "platform/files/TextPieces.h"
#include "platform/store/cRegistry.h"

namespace vorlan {

namespace {

std::optional<std::uint64_t> ReadChars(const std::string& ioFile) {
    std::ifstream io(ioFile);
    for (std::string field; io >> field;) {
        std::uint64_t n = 0;
        if (!(io >> n)) break;
        // The file holds pairs of a name and a number; reading stops at the first that does not
        // fit.
        if (field == "rchar:") return n;
    }
    return std::nullopt;
}

// The thread the engine's network service runs on in this process, or 0;
// known, the one found before, is asked first.
int NetworkThread(int known) {
    // The kernel cuts thread names to 15 characters; this one has 14 and so matches whole. A known
    // id is checked by name again, since its thread may have ended.
    auto named = [](int tid) {
        std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
        std::string name;
        return std::getline(comm, name) && name == "NetworkService";
    };
    if (known != 0 && named(known)) return known;
    // never thrown from the guard's timer: an error ends the search
    std::error_code e;
    for (std::filesystem::directory_iterator t("/proc/self/task", e), end; !e && t != end;
         t.increment(e)) {
        int tid = 0;
        const std::string n = t->path().filename().string();
        if (std::from_chars(n.data(), n.data() + n.size(), tid).ec == std::errc() && named(tid))
            return tid;
    }
    return 0;
}

}  // namespace

std::optional<BytesRead> BytesReadSoFar(int knownThread) {
    if (const int tid = NetworkThread(knownThread))
        if (auto n = ReadChars("/proc/self/task/" + std::to_string(tid) + "/io"))
            return BytesRead{*n, tid};
    if (auto n = ReadChars("/proc/self/io")) return BytesRead{*n, 0};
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
    // Without a limit or a readable count nothing is connected, and the guard stays idle.
    if (limit_ == 0 || !BytesReadSoFar()) return;
    QWebEnginePage* page = browser_.page();
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        start_ = BytesReadSoFar(networkThread_);
        if (start_) networkThread_ = start_->thread;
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
        // Has to come before start_ is cleared, as it measures once more what arrived since the
        // last tick.
        const bool over = Over();
        start_.reset();
        return over ? TooLargeReason(limit_) : std::string();
    };
}

PageSizeGuard::~PageSizeGuard() {
    // The hook holds a pointer to this guard and must not outlive it.
    browser_.refuseLoad = nullptr;
}

bool PageSizeGuard::Over() {
    // Once passed, the limit stays passed until the next load starts.
    if (over_ || !start_) return over_;
    const auto now = BytesReadSoFar(networkThread_);
    if (!now) return over_;
    networkThread_ = now->thread;
    // a network thread that began since the load did read nothing before it
    const std::uint64_t from = now->thread == start_->thread ? start_->bytes
                               : now->thread != 0            ? 0
                                                             : now->bytes;
    // The first test keeps the unsigned subtraction from wrapping round to a huge number.
    over_ = now->bytes > from && now->bytes - from > limit_;
    return over_;
}

}  // namespace vorlan
