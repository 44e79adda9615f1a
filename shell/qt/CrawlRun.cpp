#include "shell/qt/CrawlRun.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "platform/files/Module1.h"
#include "platform/html/cParsedDocument.h"
#include "platform/net/ResourceRelay.h"
#include "platform/net/cReadCacheFile.h"
#include "platform/qt/QtText.h"
#include "shell/CrawlFrontier.h"
#include "shell/SetAsideCopies.h"
#include "shell/qt/HeadlessBrowser.h"
#include "shell/qt/HeadlessRun.h"
#include "shell/qt/Interruption.h"

namespace vorlan {

namespace {

// How much of what crawls kept for later crawls stays between them.
constexpr std::uintmax_t kKeptAtMost = std::uintmax_t{512} << 20;

// The product token robots.txt groups are matched against.
constexpr const char* kRobotsToken = "webvorlan";

std::string Seconds(double s) {
    char buf[32];
    if (s < 120)
        std::snprintf(buf, sizeof buf, "%.0f s", s);
    else
        std::snprintf(buf, sizeof buf, "%.0f min", s / 60);
    return buf;
}

}  // namespace

int DefaultJobs() {
    // the cores this run may use (taskset, a container's share), not the machine's
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    return static_cast<int>(std::clamp(cores == 0 ? 1u : cores, 1u, 8u));
}

namespace {

// The worker's road: the addresses read from standard input as they come,
// the next loaded while the one before is rewritten, what is told of each
// in the order read, and the end of the run with the end of the input.
class Worker {
  public:
    Worker(const AppOptions& program, const WorkerOptions& options)
        : options_(options), browser_(program, 2), input_(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&input_, &QSocketNotifier::activated, [this] { Read(); });
        browser_.onReady = [this] { Next(); };
    }

  private:
    // A page under way, and what is told of it once the pages before it are.
    struct Page {
        std::string url, told;
        bool ended = false;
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

    // At most two pages under way: one in the engine, the one before it
    // being rewritten.
    void Next() {
        while (!waiting_.empty() && pages_.size() < 2 && !liveLinks_ && browser_.Ready()) {
            pages_.push_back(std::make_shared<Page>(Page{waiting_.front(), "", false}));
            waiting_.pop_front();
            Archive(pages_.back());
        }
        if (ended_ && waiting_.empty() && pages_.empty()) QCoreApplication::quit();
    }

    void Archive(const std::shared_ptr<Page>& page) {
        const std::string& url = page->url;
        std::string note;
        bool again = false;
        if (options_.refresh) {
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
    return 0;
}

namespace {

// "http://www.example.com" of an address.
std::string HostOf(const std::string& address) {
    const std::size_t from = address.find("://");
    if (from == std::string::npos) return address;
    return address.substr(0, address.find('/', from + 3));
}

// What a site's robots.txt answer means for the crawl: the rules read from
// at most its first bytes; a server error, no answer or one cut short by
// the time limit keeps everything out; a 4xx (none there) or redirects
// without end, no rules. note: why everything is kept out.
RobotsTxt RobotsOf(const cReadCacheFile::Answer& a, std::string* note) {
    if (!a.failure.empty() && a.tooManyRedirects) return RobotsTxt();
    if (!a.failure.empty()) {
        *note = a.failure;
        return RobotsTxt::DisallowingAll();
    }
    if (a.status >= 500 || a.status < 100) {
        *note = "the server answered " + std::to_string(a.status);
        return RobotsTxt::DisallowingAll();
    }
    if (a.status >= 200 && a.status < 300) return RobotsTxt(a.body, kRobotsToken);
    return RobotsTxt();
}

class Crawl {
  public:
    explicit Crawl(const CrawlOptions& o)
        : o_(o), frontier_(o.depth, o.maxPages), terminal_(::isatty(STDOUT_FILENO) != 0) {
        auto ms = [](double seconds) {
            return std::chrono::milliseconds(
                static_cast<std::int64_t>(std::max(0.001, seconds) * 1000));
        };
        robotsLimits_ = {ms(o.robotsTimeoutSeconds), &stop_};
        checkLimits_ = {ms(o.checkTimeoutSeconds), &stop_};
        for (const std::string& a : o.addresses) frontier_.AddStart(a);
        // those of crawls that were killed, then this one's own
        RemoveFoldersOfEndedProcesses(DataFolder() + "jobs/");
        jobsDir_ = DataFolder() + "jobs/" + std::to_string(::getpid()) + "/";
    }
    ~Crawl() {
        stop_ = true;
        for (auto& [id, t] : background_) t.join();
        for (auto& w : workers_) delete w->process;
        std::error_code ec;
        std::filesystem::remove_all(jobsDir_, ec);
    }

    int Run() {
        clock_.start();
        interruption_ = std::make_unique<Interruption>([this](int) { Interrupt(); });
        StartRelay();
        if (!o_.ignoreRobots) ReadRobots();
        // the workers' engines start while robots.txt is read, no more of
        // them than the pages the crawl can ever hand out
        std::size_t most = static_cast<std::size_t>(std::max(1, o_.jobs));
        if (o_.depth == 0) most = std::min(most, std::max<std::size_t>(1, o_.addresses.size()));
        if (o_.maxPages > 0) most = std::min(most, o_.maxPages);
        const int n = static_cast<int>(most);
        for (int k = 0; k < n; ++k) workers_.push_back(std::make_unique<Worker>());
        for (int k = 0; k < n; ++k) Start(k);
        Dispatch();
        if (Interruption::Signal() != 0) Interrupt();
        QCoreApplication::exec();
        Summary();
        return Status();
    }
    // 0 only when nothing failed, an address refused counting as failed
    int Status() const {
        if (interrupted_) return 130;
        return failed_.empty() && refused_.empty() ? 0 : 1;
    }

  private:
    struct Worker {
        QProcess* process = nullptr;
        // handed to it, in the order its reports come; the first `sent` of
        // them written to its input
        std::deque<CrawlFrontier::Page> pages;
        std::size_t sent = 0;
        std::vector<std::string> links, guesses;  // of the first page
        std::string pending;                      // output not yet ended by a newline
        bool retried = false;                     // its first page, after a worker ended
        bool waiting = false;                     // the pause between two pages
        bool done = false;                        // no more pages for it
        int deaths = 0;                           // since its last page done
    };

    // How many pages a worker holds at once: the next one is loaded while
    // the one before is rewritten. One alone with a pause between pages,
    // and after a worker ended, until the page it held is done, so that a
    // page that takes its worker down is known.
    std::size_t Ahead(const Worker& w) const { return o_.waitSeconds > 0 || w.deaths > 0 ? 1 : 2; }

    // Runs work on a thread of its own, then then(result) on this thread.
    // A crawl that ends cuts the work short (stop_) and waits for it.
    template <typename T>
    void InBackground(std::function<T()> work, std::function<void(T)> then) {
        const int id = ++backgroundIds_;
        background_.emplace(id,
                            std::thread([this, id, work = std::move(work), then = std::move(then)] {
                                T result = work();
                                QMetaObject::invokeMethod(
                                    &context_,
                                    [this, id, then, result] {
                                        background_.at(id).join();
                                        background_.erase(id);
                                        then(result);
                                    },
                                    Qt::QueuedConnection);
                            }));
    }

    // Each start site's robots.txt, all at once; no page is handed out
    // before they are in.
    void ReadRobots() {
        for (const auto& [site, host] : frontier_.hosts()) {
            ++robotsPending_;
            InBackground<cReadCacheFile::Answer>(
                [this, url = host + "/robots.txt"] {
                    // one byte more tells a longer file
                    return reader_.ReadFirst(url, RobotsTxt::kMaxBytes + 1, robotsLimits_);
                },
                [this, site = site, host = host](const cReadCacheFile::Answer& a) {
                    --robotsPending_;
                    std::string note;
                    frontier_.SetRobots(site, RobotsOf(a, &note));
                    if (!note.empty())
                        robotsNotes_.push_back(
                            host + "/robots.txt could not be read (" + note +
                            "): nothing of the site but the addresses given is archived");
                    Dispatch();
                });
        }
    }

    // The workers' requests go through a relay of the crawl's own, so that
    // what many pages share crosses the proxy once in the crawl; a proxy
    // with credentials, or none, is used by the workers as it is.
    void StartRelay() {
        workerProxy_ = o_.proxy;
        if (o_.proxy.empty()) return;
        const QUrl proxy = QUrl::fromUserInput(ToQ(o_.proxy));
        if (proxy.scheme() != "http" || !proxy.userName().isEmpty() || proxy.host().isEmpty())
            return;
        // what was kept stays for the next crawl, which asks whether it changed;
        // a private crawl keeps nothing after it
        std::string kept;
        if (!o_.privateRun) {
            kept = DataFolder() + "crawl-kept/";
            ResourceRelay::Trim(kept, kKeptAtMost);
        }
        relay_ = std::make_unique<ResourceRelay>(FromQ(proxy.host()), proxy.port(3128), kept);
        if (relay_->port() > 0)
            workerProxy_ = "http://127.0.0.1:" + std::to_string(relay_->port());
        else
            relay_.reset();
    }

    void Start(int k) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        if (w.process) w.process->deleteLater();
        w.process = new QProcess();
        w.pending.clear();
        w.links.clear();
        w.guesses.clear();
        w.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const std::string store = jobsDir_ + std::to_string(k) + "/registry.sqlite3";
        QStringList args = {
            "--archive-worker",  "--worker-store", ToQ(store),        "--archive-root",
            ToQ(o_.archiveRoot), "--proxy",        ToQ(workerProxy_), "--home",
            "about:blank"};
        if (o_.refresh) args << "--refresh";
        if (o_.verbose) args << "--verbose";
        if (o_.privateRun) args << "--private";
        if (o_.pageSizeLimitMB > 0)
            args << "--max-page-size" << QString::number(o_.pageSizeLimitMB);
        const Waits& t = o_.waits;
        args << "--store-wait" << QString::number(t.storeMs) << "--save-lock-wait"
             << QString::number(t.saveLockMs) << "--page-wait" << QString::number(t.pageMs)
             << "--engine-save-wait" << QString::number(t.engineSaveMs) << "--load-begin-wait"
             << QString::number(t.loadBeginMs);
        QObject::connect(w.process, &QProcess::readyReadStandardOutput, &context_,
                         [this, k] { Read(k); });
        QObject::connect(w.process, &QProcess::finished, &context_,
                         [this, k](int, QProcess::ExitStatus) { Ended(k); });
        // a program that cannot start says so, and never finishes
        QObject::connect(w.process, &QProcess::errorOccurred, &context_,
                         [this, k](QProcess::ProcessError e) {
                             if (e == QProcess::FailedToStart) Ended(k);
                         });
        w.process->start(ToQ(o_.program), args);
    }

    void Dispatch() {
        if (interrupted_ || robotsPending_ > 0) return;
        GiveUpIfNoWorker();
        // every worker its first page before any its second
        for (std::size_t most = 1; most <= 2; ++most)
            for (std::size_t k = 0; k < workers_.size(); ++k) {
                Worker& w = *workers_[k];
                if (w.waiting || w.done) continue;
                const std::size_t n = std::min(most, Ahead(w));
                while (w.sent < w.pages.size() && w.sent < n) Send(static_cast<int>(k));
                while (w.pages.size() < n) {
                    std::optional<CrawlFrontier::Page> p = NextPage();
                    if (!p) break;
                    w.pages.push_back(*p);
                    Send(static_cast<int>(k));
                }
            }
        // nothing left, and no page in hand or check under way that may
        // find more: the end
        const bool busy = checking_ > 0 || !checks_.empty() || !ready_.empty() ||
                          std::any_of(workers_.begin(), workers_.end(), [](const auto& w) {
                              return !w->pages.empty() || w->waiting;
                          });
        if (!busy)
            for (auto& w : workers_)
                if (!w->done) {
                    w->done = true;
                    w->process->closeWriteChannel();  // it ends when its input does
                }
        if (std::all_of(workers_.begin(), workers_.end(), [](const auto& w) {
                return w->done && w->process->state() == QProcess::NotRunning;
            }))
            QTimer::singleShot(0, &context_, [] { QCoreApplication::quit(); });
    }

    // With no worker left running, the pages left cannot be archived.
    void GiveUpIfNoWorker() {
        if (!std::all_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->done; }))
            return;
        const std::string why = "not saved: no worker could run";
        for (; !ready_.empty(); ready_.pop_front()) Report(ready_.front(), why, false);
        for (; !checks_.empty(); checks_.pop_front()) Report(checks_.front(), why, false);
        while (auto p = frontier_.Next()) Report(*p, why, false);
    }

    // The next page worth a worker. An address made from a site's index is
    // asked for first with a HEAD request, so that none of the guesses the
    // site does not have costs a page load; the checks go on meanwhile.
    std::optional<CrawlFrontier::Page> NextPage() {
        for (;;) {
            if (!ready_.empty()) {
                CrawlFrontier::Page p = ready_.front();
                ready_.pop_front();
                return p;
            }
            auto p = frontier_.Next();
            if (!p) return std::nullopt;
            if (!p->guessed || unanswering_.count(HostOf(p->address))) return p;
            checks_.push_back(*p);
            StartChecks();
        }
    }

    // A host that does not answer a HEAD request in time is not asked
    // again: its guesses go to the workers as they are.
    void StartChecks() {
        constexpr int kChecksAtOnce = 4;
        while (checking_ < kChecksAtOnce && !checks_.empty()) {
            CrawlFrontier::Page p = checks_.front();
            checks_.pop_front();
            if (unanswering_.count(HostOf(p.address))) {
                ready_.push_back(p);
                continue;
            }
            ++checking_;
            InBackground<long>(
                [this, address = p.address] { return reader_.HeadStatus(address, checkLimits_); },
                [this, p](long status) {
                    --checking_;
                    if (status == 0) unanswering_.insert(HostOf(p.address));
                    if (status == 404 || status == 410)
                        Report(p, "not saved: the server answered " + std::to_string(status),
                               false);
                    else
                        ready_.push_back(p);
                    StartChecks();
                    Dispatch();
                });
        }
    }

    // The first page of the worker's not yet written to its input.
    void Send(int k) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        w.process->write((w.pages[w.sent++].address + "\n").c_str());
    }

    void Read(int k) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        w.pending += w.process->readAllStandardOutput().toStdString();
        // the lines taken, then the text they took: a page of many links
        // made the rest move up at each of them
        std::size_t from = 0;
        for (std::size_t nl; (nl = w.pending.find('\n', from)) != std::string::npos;) {
            const std::string line = w.pending.substr(from, nl - from);
            from = nl + 1;
            if (line.rfind("link\t", 0) == 0) {
                w.links.push_back(line.substr(5));
            } else if (line.rfind("guess\t", 0) == 0) {
                w.guesses.push_back(line.substr(6));
            } else if (line.rfind("done\t", 0) == 0 && w.sent > 0) {
                const char code = line.size() > 5 ? line[5] : '0';
                Finished(k, code == '1', code == '2', line.size() > 7 ? line.substr(7) : "");
            }
        }
        w.pending.erase(0, from);
    }

    void Finished(int k, bool archived, bool refused, const std::string& report) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        w.deaths = 0;
        const CrawlFrontier::Page page = w.pages.front();
        w.pages.pop_front();
        --w.sent;
        w.retried = false;
        if (archived) {
            frontier_.AddFound(w.links, page.depth);
            frontier_.AddFound(w.guesses, page.depth, true);
        }
        w.links.clear();
        w.guesses.clear();
        Report(page, report, archived, refused);
        if (o_.waitSeconds > 0 && !interrupted_) {
            w.waiting = true;
            QTimer::singleShot(static_cast<int>(o_.waitSeconds * 1000), &context_, [this, k] {
                workers_[static_cast<std::size_t>(k)]->waiting = false;
                Dispatch();
            });
        }
        Dispatch();
    }

    // A worker that ended: at the end of its input, or died (the engine
    // crashed) with a page in hand, which a new worker takes once more.
    void Ended(int k) {
        if (interrupted_ || Interruption::Signal() != 0) return;  // none is started again
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        // a worker that keeps dying without finishing a page is given up
        if (++w.deaths > 3 && !w.done) {
            std::fprintf(stderr, "webvorlan: a worker could not be kept running; it is given up\n");
            w.done = true;
            if (!w.pages.empty()) {
                Report(w.pages.front(), "not saved: its worker could not be kept running", false);
                w.pages.pop_front();
            }
            // those behind it go to the other workers, first
            for (; !w.pages.empty(); w.pages.pop_back()) ready_.push_front(w.pages.back());
            w.sent = 0;
            Dispatch();
            return;
        }
        // what it held goes to the new worker: the first page once more,
        // those behind it as they were
        w.sent = 0;
        if (!w.pages.empty()) {
            const CrawlFrontier::Page page = w.pages.front();
            if (!w.retried) {
                std::fprintf(stderr, "webvorlan: the worker archiving %s ended; trying again\n",
                             page.address.c_str());
                w.retried = true;
                Start(k);
                Send(k);
                return;
            }
            w.pages.pop_front();
            w.retried = false;
            Report(page, "not saved: the worker archiving it ended twice", false);
            Start(k);
        } else if (!w.done) {
            Start(k);  // ended between pages
        }
        Dispatch();
    }

    // Ctrl+C or a request to end: what the workers finished is taken, the
    // pages they still hold are reported, and they are ended.
    void Interrupt() {
        if (interrupted_) return;
        interrupted_ = true;  // no page is handed out any more
        stop_ = true;         // the checks under way are cut short
        for (std::size_t k = 0; k < workers_.size(); ++k)
            if (workers_[k]->process) Read(static_cast<int>(k));
        for (auto& w : workers_) {
            w->done = true;
            for (; !w->pages.empty(); w->pages.pop_front()) {
                ++interruptedPages_;
                Report(w->pages.front(), "not saved: the crawl was interrupted", false, false,
                       true);
            }
            w->sent = 0;
            if (!w->process) continue;
            QObject::disconnect(w->process, nullptr, &context_, nullptr);
            if (w->process->state() != QProcess::NotRunning) w->process->terminate();
        }
        for (auto& w : workers_)
            if (w->process && !w->process->waitForFinished(3000)) {
                w->process->kill();
                w->process->waitForFinished(1000);
            }
        QTimer::singleShot(0, &context_, [] { QCoreApplication::quit(); });
    }

    void Report(const CrawlFrontier::Page& page, const std::string& line, bool archived,
                bool refused = false, bool interrupted = false) {
        ++done_;
        // an address made from the site's index that the site does not have
        // is no failure; one the reader asked for is
        const bool missing =
            !page.asked && (line.find("the server answered 404") != std::string::npos ||
                            line.find("the server answered 410") != std::string::npos);
        if (interrupted)
            ;  // counted apart
        else if (missing)
            ++missing_;
        else if (refused)
            refused_.emplace_back(page.address, line);
        else if (!archived)
            failed_.emplace_back(page.address, line);
        else if (line.rfind("already archived", 0) == 0)
            ++already_;
        else
            ++archived_;
        // a guess the site does not have is said to be one
        const std::string shown =
            missing && page.guessed ? "not on the site (guessed from the index)" : line;
        if (terminal_) std::fputs("\r\033[K", stdout);
        std::printf("%s: %s\n", StripUserInfo(page.address).c_str(), shown.c_str());
        if (terminal_ || done_ % 10 == 0) Progress();
        std::fflush(stdout);
    }

    void Progress() {
        const double seconds = static_cast<double>(clock_.elapsed()) / 1000;
        const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
        const std::size_t found = frontier_.found();
        const std::string left = rate > 0 && found > done_
                                     ? Seconds(static_cast<double>(found - done_) / rate)
                                     : std::string("0 s");
        std::printf("%spages %zu of %zu found, %zu failed, %.1f pages/s, %s left%s",
                    terminal_ ? "" : "progress: ", done_, found, failed_.size(), rate, left.c_str(),
                    terminal_ ? "" : "\n");
    }

    void Summary() {
        if (terminal_) std::fputs("\r\033[K", stdout);
        const double seconds = static_cast<double>(clock_.elapsed()) / 1000;
        std::printf(
            "archived %zu, already archived %zu, not on the site %zu, refused %zu, failed %zu",
            archived_, already_, missing_, refused_.size(), failed_.size());
        if (frontier_.disallowed() > 0)
            std::printf(", %zu kept out by robots.txt", frontier_.disallowed());
        std::printf(" in %.1f s (%.1f pages/s)\n", seconds,
                    seconds > 0 ? static_cast<double>(done_) / seconds : 0.0);
        for (const std::string& note : robotsNotes_) std::printf("robots.txt: %s\n", note.c_str());
        if (interrupted_) {
            const std::size_t found = frontier_.found();
            std::printf("interrupted by %s: %zu pages under way and %zu more found not archived\n",
                        Interruption::SignalName(Interruption::Signal()), interruptedPages_,
                        found > done_ ? found - done_ : 0);
        }
        for (const auto& [address, line] : refused_)
            std::printf("refused: %s: %s\n", StripUserInfo(address).c_str(), line.c_str());
        for (const auto& [address, line] : failed_)
            std::printf("failed: %s: %s\n", StripUserInfo(address).c_str(), line.c_str());
        std::printf("archive: %s\nexit status: %d\n", o_.archiveRoot.c_str(), Status());
        std::fflush(stdout);
    }

    CrawlOptions o_;
    std::unique_ptr<ResourceRelay> relay_;
    std::string workerProxy_;
    cReadCacheFile reader_{nullptr, o_.proxy, std::make_shared<Connections>()};
    cReadCacheFile::Limits robotsLimits_, checkLimits_;
    std::atomic<bool> stop_{false};
    CrawlFrontier frontier_;
    bool terminal_;
    std::string jobsDir_;
    std::vector<std::unique_ptr<Worker>> workers_;
    QElapsedTimer clock_;
    std::size_t done_ = 0, archived_ = 0, already_ = 0, missing_ = 0, interruptedPages_ = 0;
    std::vector<std::pair<std::string, std::string>> failed_, refused_;
    int robotsPending_ = 0;
    std::vector<std::string> robotsNotes_;
    std::deque<CrawlFrontier::Page> checks_, ready_;  // to be checked, checked
    int checking_ = 0;
    std::set<std::string> unanswering_;  // hosts that gave no answer to a check
    bool interrupted_ = false;
    std::unique_ptr<Interruption> interruption_;
    std::map<int, std::thread> background_;
    int backgroundIds_ = 0;
    // what runs on this thread for the crawl: nothing of it after the crawl
    QObject context_;
};

}  // namespace

int RunCrawl(const CrawlOptions& options) {
    // set-aside copies of a refresh cut short by an older version
    const SettledCopies settled = SettleSetAsideCopies(options.archiveRoot);
    for (const std::string& copy : settled.restored)
        std::fprintf(stderr, "webvorlan: %s was put back from its copy set aside\n", copy.c_str());
    Crawl crawl(options);
    return crawl.Run();
}

}  // namespace vorlan
