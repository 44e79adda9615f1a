// A news site of 85 pages archived, in one run, through a fast loopback
// proxy that counts what passes it: the program's crawl at 1 job against
// the engine's own complete-page save of the same pages, in a process of
// its own as the crawl is, and in this one (the median of five alternating
// pairs),
// at 8 jobs against wget -r -p -k; the bytes and requests through the
// proxy for the crawl and for a --refresh after 5 pages changed, against
// a mirror by conditional requests (wget -N); and the memory of each
// crawl worker (the PSS of its whole process tree) at its peak.
// VORLAN_BENCH_PROGRAM: another build of the program to run;
// VORLAN_BENCH_KEEP: a folder the jobs 1 crawl's archive is copied to, and
// the jobs 8 crawl's to the same name ending with "-8".
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/ProgramRun.h"

namespace {

using vorlan::test::LoopbackProxy;
using vorlan::test::Sandbox;

constexpr const char* kHost = "www.news.test";
constexpr int kSections = 4, kArticles = 20;  // 1 + 4 + 80 = 85 pages

double Seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// n bytes of text that no two files share.
std::string Filler(std::size_t n, unsigned seed) {
    std::string s;
    s.reserve(n);
    unsigned x = seed * 2654435761u + 1;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('a' + (x >> 16) % 26);
        if ((x >> 8) % 7 == 0) s += ' ';
    }
    s.resize(n);
    return s;
}

std::string ArticlePath(int s, int a) {
    return "/sec" + std::to_string(s) + "/2024/story" + std::to_string(a) + ".html";
}

std::string Article(int s, int a, int version) {
    const int n = s * kArticles + a;
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Story " + std::to_string(n) +
        "</title><link rel=\"stylesheet\" href=\"/css/site.css\"><link rel=\"icon\" "
        "href=\"/favicon.ico\"><script src=\"/js/site.js\"></script></head><body>"
        "<header><img src=\"/img/logo.png\" alt=\"logo\"><nav><a href=\"/\">front</a>";
    for (int k = 0; k < kSections; ++k)
        page += " <a href=\"/sec" + std::to_string(k) + "/\">section " + std::to_string(k) + "</a>";
    page += "</nav></header><article><h1>Story " + std::to_string(n) + " version " +
            std::to_string(version) + "</h1><img src=\"/photos/p" + std::to_string(n) +
            ".jpg\" alt=\"photo\"><p>" + Filler(8000, static_cast<unsigned>(n + 1000 * version)) +
            "</p></article><aside>";
    for (int k = 1; k <= 3; ++k)
        page += "<a href=\"" + ArticlePath(s, (a + k) % kArticles) + "\">more</a> ";
    return page + "</aside></body></html>";
}

std::string Index(const std::string& title, const std::vector<std::string>& links) {
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title><link rel=\"stylesheet\" href=\"/css/site.css\"><script "
                       "src=\"/js/site.js\"></script></head><body><img src=\"/img/logo.png\">";
    for (const std::string& l : links) page += "<a href=\"" + l + "\">" + l + "</a><br>";
    return page + "<p>" + Filler(3000, 7) + "</p></body></html>";
}

std::string HttpDate(std::time_t t) {
    char buf[64];
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

void PutSite(LoopbackProxy& proxy) {
    auto put = [&](const std::string& path, const std::string& type, std::string body) {
        proxy.Put(kHost + path, {type, std::move(body)});
    };
    std::vector<std::string> sections;
    for (int s = 0; s < kSections; ++s) {
        sections.push_back("/sec" + std::to_string(s) + "/");
        std::vector<std::string> articles;
        for (int a = 0; a < kArticles; ++a) {
            articles.push_back(ArticlePath(s, a));
            put(ArticlePath(s, a), "text/html; charset=utf-8", Article(s, a, 0));
            put("/photos/p" + std::to_string(s * kArticles + a) + ".jpg", "image/jpeg",
                Filler(16000, static_cast<unsigned>(50000 + s * kArticles + a)));
        }
        put(sections.back(), "text/html; charset=utf-8",
            Index("Section " + std::to_string(s), articles));
    }
    put("/", "text/html; charset=utf-8", Index("Front", sections));
    put("/css/site.css", "text/css",
        "body{background:url(/img/bg.png)}@font-face{font-family:f;src:url(/fonts/site.woff2)}/*" +
            Filler(20000, 3) + "*/");
    put("/js/site.js", "text/javascript", "var site=1;/*" + Filler(120000, 4) + "*/");
    put("/img/logo.png", "image/png", Filler(10000, 5));
    put("/img/bg.png", "image/png", Filler(30000, 6));
    put("/fonts/site.woff2", "font/woff2", Filler(40000, 8));
    put("/favicon.ico", "image/x-icon", Filler(1000, 9));
    put("/robots.txt", "text/plain", "User-agent: *\nDisallow:\n");
}

// Five stories changed, newer than any copy archived.
void ChangeFive(LoopbackProxy& proxy) {
    for (int k = 0; k < 5; ++k) {
        const int s = k % kSections, a = 3 * k + 1;
        LoopbackProxy::File f{"text/html; charset=utf-8", Article(s, a, 1)};
        f.lastModified = HttpDate(std::time(nullptr) + 3600);
        proxy.Put(kHost + ArticlePath(s, a), f);
    }
}

// The pages a crawl saved, by their addresses.
std::vector<std::string> SavedPages(const std::string& out) {
    std::vector<std::string> pages;
    std::istringstream in(out);
    const std::regex saved("^(http://[^ ]+): saved .*");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, saved)) pages.push_back(m[1]);
    }
    return pages;
}

// The PSS of each process below root, summed per child of root (a crawl's
// worker with its engine's processes), sampled while the crawl runs.
class WorkerMemory {
  public:
    void Start(pid_t root) {
        root_ = root;
        thread_ = std::thread([this] {
            while (!stop_) {
                Sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long peakWorkerKb() const { return peakWorker_; }
    long peakTotalKb() const { return peakTotal_; }
    // the RSS of the worker's processes added up, shared pages counted in each
    long peakWorkerRssKb() const { return peakWorkerRss_; }
    int workers() const { return workers_; }

  private:
    // field: "Pss:" or "Rss:"
    static long Kb(pid_t pid, const char* field) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + 4);
        return 0;
    }
    void Sample() {
        std::map<pid_t, pid_t> parent;
        if (DIR* d = ::opendir("/proc")) {
            while (dirent* e = ::readdir(d)) {
                const pid_t pid = std::atoi(e->d_name);
                if (pid <= 0) continue;
                std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
                std::string stat;
                std::getline(in, stat);
                const std::size_t close = stat.rfind(')');
                if (close == std::string::npos) continue;
                std::istringstream rest(stat.substr(close + 2));
                char state;
                pid_t ppid = 0;
                rest >> state >> ppid;
                parent[pid] = ppid;
            }
            ::closedir(d);
        }
        // each process counted for the child of root it descends from
        std::map<pid_t, long> perWorker, rssPerWorker;
        long total = 0;
        for (const auto& [pid, ppid] : parent) {
            pid_t p = pid, below = 0;
            for (int hops = 0; p > 1 && p != root_ && hops < 64; ++hops) {
                below = p;
                auto it = parent.find(p);
                p = it == parent.end() ? 0 : it->second;
            }
            if (p != root_) continue;
            const long kb = Kb(pid, "Pss:");
            total += kb;
            if (below != 0) {
                perWorker[below] += kb;
                rssPerWorker[below] += Kb(pid, "Rss:");
            }
        }
        for (const auto& [w, kb] : perWorker) peakWorker_ = std::max(peakWorker_, kb);
        for (const auto& [w, kb] : rssPerWorker) peakWorkerRss_ = std::max(peakWorkerRss_, kb);
        peakTotal_ = std::max(peakTotal_, total);
        workers_ = std::max(workers_, static_cast<int>(perWorker.size()));
    }
    pid_t root_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    long peakWorker_ = 0, peakTotal_ = 0, peakWorkerRss_ = 0;
    int workers_ = 0;
};

struct CrawlFigures {
    double seconds = 0;
    std::size_t pages = 0;
    long requests = 0, connections = 0;
    long long bytes = 0;
    std::vector<std::string> saved;
    long peakWorkerKb = 0, peakTotalKb = 0, peakWorkerRssKb = 0;
    int workers = 0;
    int mostFetches = 0;
    std::string mostFetched;
};

CrawlFigures Crawl(const Sandbox& box, LoopbackProxy& proxy, int jobs, bool refresh) {
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    std::vector<std::string> args = {"--archive",          "--follow", "4",    "--jobs",
                                     std::to_string(jobs), "--proxy",  address};
    if (refresh) args.push_back("--refresh");
    args.push_back(std::string("http://") + kHost + "/");
    proxy.ResetCounts();
    WorkerMemory memory;
    QElapsedTimer t;
    t.start();
    // another build of the program to set against this one's
    const char* other = std::getenv("VORLAN_BENCH_PROGRAM");
    const auto r =
        box.Run(other && *other ? other : VORLAN_PROGRAM, args, {"QT_QPA_PLATFORM=offscreen"}, 900,
                "crawl", [&](pid_t pid) { memory.Start(pid); });
    memory.Stop();
    CrawlFigures f;
    f.seconds = Seconds(t);
    f.saved = SavedPages(r.out);
    if (r.status != 0 || (!refresh && f.saved.empty())) {
        std::fprintf(stderr, "the crawl at %d jobs failed (%d):\n%s\n%s\n", jobs, r.status,
                     r.out.c_str(), r.err.c_str());
        std::exit(1);
    }
    f.pages = f.saved.size();
    f.requests = proxy.requests();
    f.bytes = proxy.bytes();
    f.connections = proxy.connectionsOpened();
    f.peakWorkerKb = memory.peakWorkerKb();
    f.peakTotalKb = memory.peakTotalKb();
    f.peakWorkerRssKb = memory.peakWorkerRssKb();
    f.workers = memory.workers();
    for (const auto& [path, n] : proxy.perPath())
        if (n > f.mostFetches && path.find(".html") == std::string::npos && path.back() != '/') {
            f.mostFetches = n;
            f.mostFetched = path;
        }
    return f;
}

// The engine alone: each page loaded and saved complete, one after the
// other, in one page of no window, from the engine's start on (as the
// crawl's time counts its workers' start).
double EngineSave(const std::vector<std::string>& pages, int port, const std::string& dir) {
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", static_cast<quint16>(port)));
    QElapsedTimer t;
    t.start();
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    int n = 0;
    for (const std::string& url : pages) {
        QEventLoop loop;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        page.load(QUrl(QString::fromStdString(url)));
        loop.exec();
        QObject::disconnect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        // Waited for as the load is, on the engine's signal: a loop spinning
        // here would take each of the save's steps the moment it is posted,
        // as no program that waits for events does (2 to 4 % faster here).
        QEventLoop saved;
        bool finished = false;
        auto conn = QObject::connect(
            &profile, &QWebEngineProfile::downloadRequested, &saved,
            [&](QWebEngineDownloadRequest* d) {
                QObject::connect(d, &QWebEngineDownloadRequest::isFinishedChanged, &saved, [&] {
                    finished = true;
                    saved.quit();
                });
            });
        page.save(QString::fromStdString(dir + "p" + std::to_string(n++) + ".htm"),
                  QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
        if (!finished) saved.exec();
        QObject::disconnect(conn);
    }
    return Seconds(t);
}

std::string OwnPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The same in a process of its own, timed as the crawl is: from its start
// to its end, with the load of the engine's libraries and the engine's own
// start, which this process has behind it after its first save.
double EngineSaveProcess(const std::vector<std::string>& pages, int port, const std::string& dir) {
    const std::string list = dir + "pages.txt";
    {
        std::ofstream o(list);
        for (const std::string& p : pages) o << p << '\n';
    }
    Sandbox box;
    QElapsedTimer t;
    t.start();
    const auto r = box.Run(OwnPath(), {"--engine-save", std::to_string(port), dir, list},
                           {"QT_QPA_PLATFORM=offscreen"}, 900, "engine");
    const double seconds = Seconds(t);
    std::size_t saved = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".htm") ++saved;
    if (r.status != 0 || saved != pages.size()) {
        std::fprintf(stderr,
                     "the engine's save in a process of its own failed (%d, %zu of %zu):\n%s\n",
                     r.status, saved, pages.size(), r.err.c_str());
        std::exit(1);
    }
    return seconds;
}

// The process EngineSaveProcess starts: port, folder, file of addresses.
int EngineSaveMain(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> pages;
    std::ifstream in(argv[4]);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) pages.push_back(line);
    EngineSave(pages, std::atoi(argv[2]), argv[3]);
    return 0;
}

struct WgetFigures {
    double seconds = 0;
    std::size_t pages = 0;
    long requests = 0;
    long long bytes = 0;
};

WgetFigures Wget(const Sandbox& box, LoopbackProxy& proxy, const std::string& dir,
                 const std::vector<std::string>& how) {
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    std::vector<std::string> args = {"-q", "-r", "-l", "5", "-p"};
    args.insert(args.end(), how.begin(), how.end());
    for (const std::string& a : {std::string("-e"), std::string("use_proxy=yes"), std::string("-e"),
                                 "http_proxy=" + address, std::string("-P"), box.root() + dir,
                                 std::string("http://") + kHost + "/"})
        args.push_back(a);
    proxy.ResetCounts();
    QElapsedTimer t;
    t.start();
    box.Run("/usr/bin/wget", args, {}, 600, "wget");
    WgetFigures w;
    w.seconds = Seconds(t);
    w.requests = proxy.requests();
    w.bytes = proxy.bytes();
    for (const auto& e : std::filesystem::recursive_directory_iterator(box.root() + dir))
        if (e.path().extension() == ".html") ++w.pages;
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            ::geteuid() == 0 ? "--no-sandbox --log-level=3" : "--log-level=3");
    if (argc == 5 && std::string(argv[1]) == "--engine-save") return EngineSaveMain(argc, argv);
    QApplication app(argc, argv);
    LoopbackProxy proxy;
    PutSite(proxy);
    const bool wget = std::system("wget --version >/dev/null 2>&1") == 0;

    std::printf("%-30s %6s %8s %8s %9s %7s %10s %9s\n", "through a loopback proxy", "pages",
                "seconds", "pages/s", "requests", "conns", "bytes", "worker MB");
    auto row = [](const char* what, const CrawlFigures& f) {
        std::printf("%-30s %6zu %8.2f %8.1f %9ld %7ld %10lld %9.0f\n", what, f.pages, f.seconds,
                    static_cast<double>(f.pages) / f.seconds, f.requests, f.connections, f.bytes,
                    static_cast<double>(f.peakWorkerKb) / 1024);
        if (f.mostFetches > 0)
            std::printf("    most fetched resource: %s, %d times\n", f.mostFetched.c_str(),
                        f.mostFetches);
        std::fflush(stdout);
    };
    Sandbox one;
    const CrawlFigures jobs1 = Crawl(one, proxy, 1, false);
    row("web vorlan --jobs 1", jobs1);
    // the archive kept, to be set against another build's
    if (const char* keep = std::getenv("VORLAN_BENCH_KEEP"); keep && *keep) {
        std::filesystem::remove_all(keep);
        std::filesystem::copy(one.archive(), keep, std::filesystem::copy_options::recursive);
    }
    Sandbox eight;
    const CrawlFigures jobs8 = Crawl(eight, proxy, 8, false);
    row("web vorlan --jobs 8", jobs8);
    if (const char* keep = std::getenv("VORLAN_BENCH_KEEP"); keep && *keep) {
        const std::string eights = std::string(keep) + "-8";
        std::filesystem::remove_all(eights);
        std::filesystem::copy(eight.archive(), eights, std::filesystem::copy_options::recursive);
    }
    std::printf(
        "    %d workers, peak PSS %.0f MB all together, %.0f MB the largest worker "
        "(its processes' RSS added up: %.0f MB)\n",
        jobs8.workers, static_cast<double>(jobs8.peakTotalKb) / 1024,
        static_cast<double>(jobs8.peakWorkerKb) / 1024,
        static_cast<double>(jobs8.peakWorkerRssKb) / 1024);

    const std::string dir = vorlan::bench::FreshDir("crawl");
    proxy.ResetCounts();
    const double engineProcess = EngineSaveProcess(jobs1.saved, proxy.port(), dir);
    std::printf("%-30s %6zu %8.2f %8.1f %9ld %7ld %10lld\n", "engine's own save, own process",
                jobs1.saved.size(), engineProcess,
                static_cast<double>(jobs1.saved.size()) / engineProcess, proxy.requests(),
                proxy.connectionsOpened(), proxy.bytes());
    std::filesystem::remove_all(dir);
    const std::string inDir = vorlan::bench::FreshDir("crawl");
    proxy.ResetCounts();
    const double engine = EngineSave(jobs1.saved, proxy.port(), inDir);
    std::printf("%-30s %6zu %8.2f %8.1f %9ld %7ld %10lld\n", "engine's own save, here",
                jobs1.saved.size(), engine, static_cast<double>(jobs1.saved.size()) / engine,
                proxy.requests(), proxy.connectionsOpened(), proxy.bytes());
    std::filesystem::remove_all(inDir);

    WgetFigures w, mirror, mirrorRefresh;
    if (wget) {
        w = Wget(eight, proxy, "wget", {"-k"});
        std::printf("%-30s %6zu %8.2f %8.1f %9ld %7s %10lld\n", "wget -r -p -k", w.pages, w.seconds,
                    static_cast<double>(w.pages) / w.seconds, w.requests, "", w.bytes);
        // timestamps asked for with HEAD: the answer to each names its type
        mirror = Wget(eight, proxy, "mirror", {"-N", "--no-if-modified-since"});
    }

    ChangeFive(proxy);
    const CrawlFigures refresh = Crawl(eight, proxy, 8, true);
    row("web vorlan --jobs 8 --refresh", refresh);
    if (wget) {
        mirrorRefresh = Wget(eight, proxy, "mirror", {"-N", "--no-if-modified-since"});
        std::printf("%-30s %6s %8.2f %8s %9ld %7s %10lld\n", "wget -r -p -N again", "",
                    mirrorRefresh.seconds, "", mirrorRefresh.requests, "", mirrorRefresh.bytes);
    }

    // This machine's speed moves between runs by more than the gap: four
    // more alternating pairs, each crawl into an archive of its own.
    std::vector<double> ratios = {jobs1.seconds / engineProcess};
    std::vector<double> ratiosHere = {jobs1.seconds / engine};
    for (int pair = 0; pair < 4; ++pair) {
        Sandbox again;
        const CrawlFigures crawl = Crawl(again, proxy, 1, false);
        const std::string engineDir = vorlan::bench::FreshDir("crawl");
        ratios.push_back(crawl.seconds / EngineSaveProcess(crawl.saved, proxy.port(), engineDir));
        std::filesystem::remove_all(engineDir);
        const std::string hereDir = vorlan::bench::FreshDir("crawl");
        ratiosHere.push_back(crawl.seconds / EngineSave(crawl.saved, proxy.port(), hereDir));
        std::filesystem::remove_all(hereDir);
    }
    auto ratioLine = [](const char* against, const std::vector<double>& r, const char* tail) {
        std::printf(
            "--jobs 1 against the engine's own save %s: %.2f x its time, median of %zu "
            "alternating pairs (",
            against, vorlan::bench::Median(r), r.size());
        for (std::size_t k = 0; k < r.size(); ++k) std::printf("%s%.2f", k ? ", " : "", r[k]);
        std::printf(")%s\n", tail);
    };
    std::printf("\n");
    ratioLine("in a process of its own", ratios, " (target <= 1.1)");
    ratioLine("in the bench's process, whose engine has started by its second", ratiosHere, "");
    if (wget) {
        std::printf("--jobs 8 against wget: %.2f x its time, %.2f x its bytes (target <= 1.2)\n",
                    jobs8.seconds / w.seconds,
                    static_cast<double>(jobs8.bytes) / static_cast<double>(w.bytes));
        std::printf(
            "--refresh against a mirror by conditional requests: %.2f x its bytes, "
            "%.2f x its requests (target <= 2)\n",
            static_cast<double>(refresh.bytes) / static_cast<double>(mirrorRefresh.bytes),
            static_cast<double>(refresh.requests) / static_cast<double>(mirrorRefresh.requests));
    }
    std::printf("memory per worker at 8 jobs: %.0f MB at its peak (target <= 250)\n",
                static_cast<double>(jobs8.peakWorkerKb) / 1024);
    std::fflush(stdout);
    return 0;
}
