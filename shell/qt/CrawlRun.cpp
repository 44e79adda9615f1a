#include "shell/qt/CrawlRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "platform/Module1.h"
#include "platform/cReadCacheFile.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WaitFor.h"
#include "shell/CrawlFrontier.h"
#include "shell/qt/HeadlessRun.h"

namespace vorlan {

namespace {

// The product token robots.txt groups are matched against.
constexpr const char* kRobotsToken = "webvorlan";

// The live page's links, asked of the engine (a page archived before has
// no fresh site link index).
std::vector<std::string> LiveLinks(QWebEnginePage* page) {
    auto answer = std::make_shared<std::optional<std::vector<std::string>>>();
    page->runJavaScript("Array.from(document.links, a => a.href)", [answer](const QVariant& v) {
        std::vector<std::string> out;
        for (const QVariant& a : v.toList()) out.push_back(FromQ(a.toString()));
        *answer = std::move(out);
    });
    WaitFor([&] { return answer->has_value(); }, 3000);
    return answer->value_or(std::vector<std::string>{});
}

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
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores == 0 ? 1u : cores, 1u, 8u));
}

int RunCrawlWorker(WebVorlanApp& program, bool refresh, const std::string& proxy, int pageWaitMs) {
    program.Start();
    for (std::string url; std::getline(std::cin, url);) {
        if (url.empty()) continue;
        std::string offline, aside, note;
        if (refresh) {
            // a page archived before is saved again only when it changed
            offline = program.form().IE()->OfflineCopy(url);
            struct stat st;
            if (!offline.empty() && ::stat(offline.c_str(), &st) == 0) {
                const long status = cReadCacheFile(nullptr, proxy)
                                        .ChangedSince(url, static_cast<std::int64_t>(st.st_mtime));
                if (status == 304) {
                    note = " (unchanged)";
                } else if (status == 200) {
                    aside = offline + ".before-refresh";
                    if (std::rename(offline.c_str(), aside.c_str()) != 0) aside.clear();
                } else {
                    note = " (the server did not say whether it changed)";
                }
            }
        }
        program.ArchiveOne(url, pageWaitMs, nullptr);
        const auto& outcome = program.lastOutcome();
        if (!aside.empty()) {
            // the copy before stays until the new one is whole
            if (outcome && outcome->kind == SaveOutcome::Kind::kSaved)
                std::remove(aside.c_str());
            else
                std::rename(aside.c_str(), offline.c_str());
        }
        bool archived = false;
        std::string line = ReportLine(url, outcome, &archived, pageWaitMs);
        if (archived && outcome->kind == SaveOutcome::Kind::kSaved) {
            const Form1& f = program.form();
            for (const std::string& l : f.PageLinks)
                if (!l.empty()) std::printf("link\t%s\n", l.c_str());
            for (const std::string& q : PiecesEndedBy(f.IndexQueries, "|"))
                if (!q.empty()) std::printf("guess\t%s\n", q.c_str());
            for (const std::string& l : f.FolderLinks) std::printf("link\t%s\n", l.c_str());
        } else if (archived) {
            for (const std::string& l : LiveLinks(program.browser1().view()->page()))
                if (EndsWith(l, ".html") || EndsWith(l, "/")) std::printf("link\t%s\n", l.c_str());
        }
        // 1 archived, 2 refused (an address that cannot be archived), 0 failed
        const bool refused = !archived && outcome &&
                             (outcome->kind == SaveOutcome::Kind::kRefused ||
                              outcome->kind == SaveOutcome::Kind::kNotWebAddress);
        std::printf("done\t%d\t%s%s\n",
                    archived  ? 1
                    : refused ? 2
                              : 0,
                    line.c_str(), archived ? note.c_str() : "");
        std::fflush(stdout);
    }
    return 0;
}

namespace {

class Crawl {
  public:
    explicit Crawl(const CrawlOptions& o)
        : o_(o), frontier_(o.depth, o.maxPages), terminal_(::isatty(STDOUT_FILENO) != 0) {
        for (const std::string& a : o.addresses) frontier_.AddStart(a);
        if (!o.ignoreRobots) ReadRobots();
        jobsDir_ = DataFolder() + "jobs/" + std::to_string(::getpid()) + "/";
    }
    ~Crawl() {
        std::error_code ec;
        std::filesystem::remove_all(jobsDir_, ec);
    }

    int Run() {
        clock_.start();
        const int n = std::max(1, o_.jobs);
        for (int k = 0; k < n; ++k) workers_.push_back(std::make_unique<Worker>());
        for (int k = 0; k < n; ++k) Start(k);
        Dispatch();
        QCoreApplication::exec();
        Summary();
        return Status();
    }
    // 0 only when nothing failed, an address refused counting as failed
    int Status() const { return failed_.empty() && refused_.empty() ? 0 : 1; }

  private:
    struct Worker {
        QProcess* process = nullptr;
        std::optional<CrawlFrontier::Page> page;
        std::vector<std::string> links, guesses;
        std::string pending;  // output not yet ended by a newline
        bool retried = false;
        bool waiting = false;  // the pause between two pages
        bool done = false;     // no more pages for it
        int deaths = 0;        // since its last page done
    };

    void ReadRobots() {
        for (const auto& [site, host] : frontier_.hosts())
            if (const auto text = reader_.ReadWholeURL(host + "/robots.txt"))
                frontier_.SetRobots(site, RobotsTxt(*text, kRobotsToken));
    }

    void Start(int k) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        if (w.process) w.process->deleteLater();
        w.process = new QProcess();
        w.pending.clear();
        w.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const std::string store = jobsDir_ + std::to_string(k) + "/registry.sqlite3";
        QStringList args = {"--archive-worker",  "--worker-store", ToQ(store),    "--archive-root",
                            ToQ(o_.archiveRoot), "--proxy",        ToQ(o_.proxy), "--home",
                            "about:blank"};
        if (o_.refresh) args << "--refresh";
        if (o_.verbose) args << "--verbose";
        if (o_.privateRun) args << "--private";
        const Waits& t = o_.waits;
        args << "--store-wait" << QString::number(t.storeMs) << "--save-lock-wait"
             << QString::number(t.saveLockMs) << "--page-wait" << QString::number(t.pageMs)
             << "--engine-save-wait" << QString::number(t.engineSaveMs);
        QObject::connect(w.process, &QProcess::readyReadStandardOutput, [this, k] { Read(k); });
        QObject::connect(w.process, &QProcess::finished,
                         [this, k](int, QProcess::ExitStatus) { Ended(k); });
        // a program that cannot start says so, and never finishes
        QObject::connect(w.process, &QProcess::errorOccurred, [this, k](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) Ended(k);
        });
        w.process->start(ToQ(o_.program), args);
    }

    void Dispatch() {
        for (std::size_t k = 0; k < workers_.size(); ++k) {
            Worker& w = *workers_[k];
            if (w.page || w.waiting || w.done) continue;
            w.page = NextPage();
            if (w.page) Send(static_cast<int>(k));
        }
        // nothing left, and no page in hand that may find more: the end
        const bool busy = std::any_of(workers_.begin(), workers_.end(),
                                      [](const auto& w) { return w->page || w->waiting; });
        if (!busy)
            for (auto& w : workers_)
                if (!w->done) {
                    w->done = true;
                    w->process->closeWriteChannel();  // it ends when its input does
                }
        if (std::all_of(workers_.begin(), workers_.end(), [](const auto& w) {
                return w->done && w->process->state() == QProcess::NotRunning;
            }))
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }

    // With no worker left running, the pages left cannot be archived.
    void GiveUpIfNoWorker() {
        if (!std::all_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->done; }))
            return;
        while (auto p = frontier_.Next()) Report(*p, "not saved: no worker could run", false);
    }

    // The next page worth a worker: an address made from a site's index is
    // asked for first with a HEAD request, so that none of the guesses the
    // site does not have costs a page load.
    std::optional<CrawlFrontier::Page> NextPage() {
        while (auto p = frontier_.Next()) {
            if (!p->guessed) return p;
            const long status = reader_.HeadStatus(p->address);
            if (status != 404 && status != 410) return p;
            Report(*p, "not saved: the server answered " + std::to_string(status), false);
        }
        return std::nullopt;
    }

    void Send(int k) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        w.links.clear();
        w.guesses.clear();
        w.process->write((w.page->address + "\n").c_str());
    }

    void Read(int k) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        w.pending += w.process->readAllStandardOutput().toStdString();
        for (std::size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
            const std::string line = w.pending.substr(0, nl);
            w.pending.erase(0, nl + 1);
            if (line.rfind("link\t", 0) == 0) {
                w.links.push_back(line.substr(5));
            } else if (line.rfind("guess\t", 0) == 0) {
                w.guesses.push_back(line.substr(6));
            } else if (line.rfind("done\t", 0) == 0 && w.page) {
                const char code = line.size() > 5 ? line[5] : '0';
                Finished(k, code == '1', code == '2', line.size() > 7 ? line.substr(7) : "");
            }
        }
    }

    void Finished(int k, bool archived, bool refused, const std::string& report) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        w.deaths = 0;
        const CrawlFrontier::Page page = *w.page;
        w.page.reset();
        w.retried = false;
        if (archived) {
            frontier_.AddFound(w.links, page.depth);
            frontier_.AddFound(w.guesses, page.depth, true);
        }
        Report(page, report, archived, refused);
        if (o_.waitSeconds > 0) {
            w.waiting = true;
            QTimer::singleShot(static_cast<int>(o_.waitSeconds * 1000), [this, k] {
                workers_[static_cast<std::size_t>(k)]->waiting = false;
                Dispatch();
            });
        }
        Dispatch();
    }

    // A worker that ended: at the end of its input, or died (the engine
    // crashed) with a page in hand, which a new worker takes once more.
    void Ended(int k) {
        Worker& w = *workers_[static_cast<std::size_t>(k)];
        // a worker that keeps dying without finishing a page is given up
        if (++w.deaths > 3 && !w.done) {
            std::fprintf(stderr, "webvorlan: a worker could not be kept running; it is given up\n");
            w.done = true;
            if (w.page) {
                Report(*w.page, "not saved: its worker could not be kept running", false);
                w.page.reset();
            }
            GiveUpIfNoWorker();
            Dispatch();
            return;
        }
        if (w.page) {
            const CrawlFrontier::Page page = *w.page;
            if (!w.retried) {
                std::fprintf(stderr, "webvorlan: the worker archiving %s ended; trying again\n",
                             page.address.c_str());
                w.retried = true;
                Start(k);
                Send(k);
                return;
            }
            w.page.reset();
            w.retried = false;
            Report(page, "not saved: the worker archiving it ended twice", false);
            Start(k);
        } else if (!w.done) {
            Start(k);  // ended between pages
        }
        Dispatch();
    }

    void Report(const CrawlFrontier::Page& page, const std::string& line, bool archived,
                bool refused = false) {
        ++done_;
        // an address made from the site's index that the site does not have
        // is no failure; one the reader asked for is
        const bool missing =
            !page.asked && (line.find("the server answered 404") != std::string::npos ||
                            line.find("the server answered 410") != std::string::npos);
        if (missing)
            ++missing_;
        else if (refused)
            refused_.emplace_back(page.address, line);
        else if (!archived)
            failed_.emplace_back(page.address, line);
        else if (line.rfind("already archived", 0) == 0)
            ++already_;
        else
            ++archived_;
        if (terminal_) std::fputs("\r\033[K", stdout);
        std::printf("%s: %s\n", StripUserInfo(page.address).c_str(), line.c_str());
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
        for (const auto& [address, line] : refused_)
            std::printf("refused: %s: %s\n", StripUserInfo(address).c_str(), line.c_str());
        for (const auto& [address, line] : failed_)
            std::printf("failed: %s: %s\n", StripUserInfo(address).c_str(), line.c_str());
        std::printf("archive: %s\nexit status: %d\n", o_.archiveRoot.c_str(), Status());
        std::fflush(stdout);
    }

    CrawlOptions o_;
    cReadCacheFile reader_{nullptr, o_.proxy};
    CrawlFrontier frontier_;
    bool terminal_;
    std::string jobsDir_;
    std::vector<std::unique_ptr<Worker>> workers_;
    QElapsedTimer clock_;
    std::size_t done_ = 0, archived_ = 0, already_ = 0, missing_ = 0;
    std::vector<std::pair<std::string, std::string>> failed_, refused_;
};

}  // namespace

int RunCrawl(const CrawlOptions& options) {
    Crawl crawl(options);
    return crawl.Run();
}

}  // namespace vorlan
