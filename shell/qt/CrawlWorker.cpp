#include "shell/qt/CrawlWorker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/files/Module1.h"
#include "platform/html/cParsedDocument.h"
#include "platform/net/cReadCacheFile.h"
#include "shell/qt/HeadlessBrowser.h"
#include "shell/qt/HeadlessRun.h"
#include "shell/qt/RunSettings.h"

namespace vorlan {

namespace {

// The worker's road: the addresses read from standard input as they come,
// on two engine pages, one loading while the other saves, and the pages
// saved rewritten on a thread of their own; what is told of each in the
// order read, and the end of the run with the end of the input.
class Worker {
  public:
    Worker(const AppOptions& program, const WorkerOptions& options)
        : options_(options),
          browser_(program, kWorkerEnginePages),
          input_(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&input_, &QSocketNotifier::activated, [this] { Read(); });
        browser_.onReady = [this] { Next(); };
    }

    void Settle() { browser_.Settle(); }

  private:
    // A page under way, and what is told of it once the pages before it are.
    struct Page {
        std::string url, told;
        bool ended = false;
        bool again = false;  // saved even when archived (kWorkerAgain)
    };

    void Read() {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input_.setEnabled(false);  // the end of the input: the last address
            ended_ = true;
            if (!pending_.empty()) waiting_.push_back(std::exchange(pending_, {}));
        } else {
            pending_.append(buf, static_cast<std::size_t>(n));
        }
        for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            std::string url = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!url.empty()) waiting_.push_back(std::move(url));
        }
        Next();
    }

    void Next() {
        while (!waiting_.empty() && pages_.size() < kWorkerPagesAhead && !liveLinks_ &&
               browser_.Ready()) {
            std::string url = std::move(waiting_.front());
            waiting_.pop_front();
            const bool again = url.rfind(kWorkerAgain, 0) == 0;
            if (again) url.erase(0, std::string_view(kWorkerAgain).size());
            pages_.push_back(std::make_shared<Page>(Page{std::move(url), "", false, again}));
            Archive(pages_.back());
        }
        if (ended_ && waiting_.empty() && pages_.empty()) QCoreApplication::quit();
    }

    void Archive(const std::shared_ptr<Page>& page) {
        const std::string& url = page->url;
        std::string note;
        bool again = page->again;
        if (options_.refresh && !again) {
            // a page archived before is saved again only when it changed
            const std::string offline = browser_.archiver().IE()->OfflineCopy(url);
            struct stat st;
            if (!offline.empty() && ::stat(offline.c_str(), &st) == 0) {
                const auto copied = static_cast<std::int64_t>(st.st_mtime);
                cReadCacheFile::Validators told;
                const long status = checker_.ChangedSince(url, copied, &told);
                if (status == 304) {
                    note = " (unchanged)";
                    // nothing of it is fetched again: its links are those it had when saved
                    if (ReportUnchanged(page, offline, note)) return;
                } else if (status != 200)
                    note = " (the server did not say whether it changed)";
                else if (told.modified >= 0)
                    again = true;
                else {  // it may not have changed at all: the reader is told
                    again = true;
                    note = told.tag ? " (saved again: the server gives no date to compare with)"
                                    : " (saved again: the server gives no date or tag to compare "
                                      "with)";
                }
            }
        }
        // the older copy stays whole until the new one replaces it in one step
        browser_.Archive(url, !again, [this, page, note](const std::optional<SaveOutcome>& o) {
            Archived(page, note, o);
        });
    }

    // An unchanged page reported from its online copy, as the engine's road
    // reports a page archived before; false when that copy cannot be read.
    bool ReportUnchanged(const std::shared_ptr<Page>& page, const std::string& offline,
                         const std::string& note) {
        if (!EndsWith(offline, ".html")) return false;
        std::string html;
        try {
            ReadTextFile(offline.substr(0, offline.size() - 1), html);
        } catch (const FileError&) {
            return false;
        }
        const std::string& url = page->url;
        const cParsedDocument copy(html, StripUserInfo(url));
        SaveOutcome outcome{SaveOutcome::Kind::kAlreadyArchived, offline, ""};
        outcome.address = StripUserInfo(url);
        // told from the event loop, as the engine's road tells it
        QTimer::singleShot(0, [this, page, note, outcome, links = copy.links().items] {
            bool archived = false;
            const std::string line =
                ReportLine(page->url, outcome, &archived, browser_.pageWaitMs());
            for (const std::string& l : links)
                if (EndsWith(l, ".html") || EndsWith(l, "/")) page->told += "link\t" + l + "\n";
            Done(*page, line, archived, outcome, note);
        });
        return true;
    }

    void Archived(const std::shared_ptr<Page>& page, const std::string& note,
                  const std::optional<SaveOutcome>& outcome) {
        bool archived = false;
        const std::string line = ReportLine(page->url, outcome, &archived, browser_.pageWaitMs());
        std::string& told = page->told;
        if (archived && outcome->kind == SaveOutcome::Kind::kSaved) {
            const PageArchiver& a = browser_.archiver();
            for (const std::string& l : a.PageLinks)
                if (!l.empty()) told += "link\t" + l + "\n";
            for (const std::string& q : PiecesEndedBy(a.IndexQueries, "|"))
                if (!q.empty()) told += "guess\t" + q + "\n";
            for (const std::string& l : a.FolderLinks) told += "link\t" + l + "\n";
            Done(*page, line, archived, outcome, note);
        } else if (archived) {
            // a page archived before has no fresh site link index: the live
            // page's links, asked before the engine loads another
            liveLinks_ = true;
            browser_.page().links([this, page, line, outcome, note](const Addresses& links) {
                liveLinks_ = false;
                for (const std::string& l : links)
                    if (EndsWith(l, ".html") || EndsWith(l, "/")) page->told += "link\t" + l + "\n";
                Done(*page, line, true, outcome, note);
            });
        } else {
            Done(*page, line, archived, outcome, note);
        }
    }

    void Done(Page& page, const std::string& line, bool archived,
              const std::optional<SaveOutcome>& outcome, const std::string& note) {
        // 1 archived, 2 refused (an address that cannot be archived), 0 failed
        const bool refused = !archived && outcome &&
                             (outcome->kind == SaveOutcome::Kind::kRefused ||
                              outcome->kind == SaveOutcome::Kind::kNotWebAddress);
        page.told += std::string("done\t") +
                     (archived  ? "1"
                      : refused ? "2"
                                : "0") +
                     "\t" + line + (archived ? note : "") + "\n";
        page.ended = true;
        // in the order the pages came: each one's links before its end
        for (; !pages_.empty() && pages_.front()->ended; pages_.pop_front())
            std::fputs(pages_.front()->told.c_str(), stdout);
        std::fflush(stdout);
        Next();
    }

    WorkerOptions options_;
    // the questions whether a page changed, one connection for them all
    cReadCacheFile checker_{nullptr, options_.proxy, std::make_shared<Connections>()};
    HeadlessBrowser browser_;
    QSocketNotifier input_;
    std::string pending_;                      // input not yet ended by a newline
    std::deque<std::string> waiting_;          // addresses read, not yet begun
    std::deque<std::shared_ptr<Page>> pages_;  // begun, in the order read
    bool ended_ = false, liveLinks_ = false;
};

}  // namespace

int RunCrawlWorker(const AppOptions& program, const WorkerOptions& options) {
    Worker worker(program, options);
    QCoreApplication::exec();
    // All the worker was handed is written and told. The engine's own
    // teardown, of a profile that keeps nothing, would add its time to the
    // end of every crawl: the process ends here instead.
    worker.Settle();
    std::fflush(stdout);
    std::fflush(stderr);
    RemoveRunFolder();
    std::_Exit(0);
}

}  // namespace vorlan
