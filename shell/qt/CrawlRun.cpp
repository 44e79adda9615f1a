#include "shell/qt/CrawlRun.h"

#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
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
#include "platform/net/ResourceRelay.h"
#include "platform/net/cReadCacheFile.h"
#include "platform/qt/QtText.h"
#include "shell/CrawlFrontier.h"
#include "shell/SetAsideCopies.h"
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

    // How many pages a worker holds at once: it loads one while it saves
    // another and rewrites a third. One alone with a pause between pages,
    // and after a worker ended, until the page it held is done, so that a
    // page that takes its worker down is known.
    std::size_t Ahead(const Worker& w) const {
        return o_.waitSeconds > 0 || w.deaths > 0 ? 1 : kWorkerPagesAhead;
    }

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
        // every worker its first page before any its second, and so on
        for (std::size_t most = 1; most <= kWorkerPagesAhead; ++most)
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
        const CrawlFrontier::Page& p = w.pages[w.sent++];
        w.process->write(
            ((p.again ? std::string(kWorkerAgain) : std::string()) + p.address + "\n").c_str());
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
            for (; !w.pages.empty(); w.pages.pop_back()) {
                w.pages.back().again = true;
                ready_.push_front(w.pages.back());
            }
            w.sent = 0;
            Dispatch();
            return;
        }
        // what it held goes to the new worker: the first page once more,
        // those behind it as they were
        w.sent = 0;
        for (CrawlFrontier::Page& p : w.pages) p.again = true;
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

int RunCrawlCommand(const ProgramOptions& o, const AppOptions& options,
                    const std::string& workerProgram, int argc, char** argv) {
    const AppSettings s = ResolveSettings(options);
    CrawlOptions c;
    c.addresses = o.addresses;
    c.depth = o.depth;
    c.jobs = o.jobs.value_or(DefaultJobs());
    c.maxPages = o.maxPages;
    c.waitSeconds = o.waitSeconds;
    c.ignoreRobots = o.ignoreRobots;
    c.refresh = o.refresh;
    c.verbose = o.verbose;
    c.privateRun = o.privateRun;
    c.archiveRoot = s.archiveRoot;
    c.proxy = s.proxy;
    c.pageSizeLimitMB = s.pageSizeLimitMB;
    c.waits = options.waits;
    if (o.requestTimeoutSeconds)
        c.robotsTimeoutSeconds = c.checkTimeoutSeconds = *o.requestTimeoutSeconds;
    QCoreApplication app(argc, argv);
    c.program = workerProgram;
    return RunCrawl(c);
}

}  // namespace vorlan
