// A whole site archived, in one run on one loopback server: the program's
// crawl at 1, 2, 4 and 8 jobs, the engine's own complete-page save of the
// same pages in one process, and wget -r -p -k when it is installed.
// Pages per second for each, and the ratios the targets are set on.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "tests/support/GeneratedSite.h"
#include "tests/support/HostileServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SampleSite.h"

namespace {

using vorlan::test::GeneratedSite;
using vorlan::test::HostileServer;
using vorlan::test::Sandbox;

double Seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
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

// The engine alone: each page loaded and saved complete, one after the other,
// in a page of no window or shown in one as large as the program's. The
// first call pays for the engine's start (the second finds it running), as
// each crawl pays for its workers' start.
double EngineSave(const std::vector<std::string>& pages, int port, const std::string& dir,
                  bool shown) {
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", static_cast<quint16>(port)));
    // from the engine's start, as the crawl's time counts its workers' start
    QElapsedTimer t;
    t.start();
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QWebEngineView view;
    if (shown) {
        view.setPage(&page);
        view.resize(980, 340);
        view.show();
    }
    int n = 0;
    for (const std::string& url : pages) {
        QEventLoop loop;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        page.load(QUrl(QString::fromStdString(url)));
        loop.exec();
        QObject::disconnect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        bool finished = false;
        auto conn = QObject::connect(
            &profile, &QWebEngineProfile::downloadRequested, [&](QWebEngineDownloadRequest* d) {
                QObject::connect(d, &QWebEngineDownloadRequest::isFinishedChanged,
                                 [&finished] { finished = true; });
            });
        page.save(QString::fromStdString(dir + "p" + std::to_string(n++) + ".htm"),
                  QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
        while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(conn);
    }
    return Seconds(t);
}

// One round of the figures, through the loopback proxy at port.
void Round(const char* proxyName, int port) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    std::printf("\nthrough %s:\n%-28s %7s %9s %9s\n", proxyName, "", "pages", "seconds", "pages/s");
    std::vector<std::string> pages;
    double oneJob = 0, eightJobs = 0;
    for (int jobs : {1, 2, 4, 8}) {
        Sandbox box;
        QElapsedTimer t;
        t.start();
        const auto r = box.Run(VORLAN_PROGRAM,
                               {"--archive", "--follow", "3", "--jobs", std::to_string(jobs),
                                "--proxy", proxy, "http://www.crawl.test/"},
                               {"QT_QPA_PLATFORM=offscreen"}, 600);
        const double s = Seconds(t);
        const auto saved = SavedPages(r.out);
        if (r.status != 0 || saved.empty()) {
            std::fprintf(stderr, "the crawl at %d jobs failed:\n%s\n%s\n", jobs, r.out.c_str(),
                         r.err.c_str());
            std::exit(1);
        }
        if (jobs == 1) pages = saved;
        const double rate = static_cast<double>(saved.size()) / s;
        if (jobs == 1) oneJob = rate;
        if (jobs == 8) eightJobs = rate;
        std::printf("web vorlan --jobs %-10d %7zu %9.2f %9.1f\n", jobs, saved.size(), s, rate);
        std::fflush(stdout);
    }

    const std::string dir = vorlan::bench::FreshDir("crawl");
    const double engine = EngineSave(pages, port, dir, false);
    const double engineRate = static_cast<double>(pages.size()) / engine;
    std::printf("%-28s %7zu %9.2f %9.1f\n", "engine's own save", pages.size(), engine, engineRate);
    const double shown = EngineSave(pages, port, dir, true);
    std::printf("%-28s %7zu %9.2f %9.1f\n", "  the same, page shown", pages.size(), shown,
                static_cast<double>(pages.size()) / shown);
    std::filesystem::remove_all(dir);

    double wgetRate = 0;
    if (std::system("wget --version >/dev/null 2>&1") == 0) {
        Sandbox box;
        QElapsedTimer t;
        t.start();
        const auto r =
            box.Run("/usr/bin/wget",
                    {"-q", "-r", "-l", "4", "-p", "-k", "-e", "use_proxy=yes", "-e",
                     "http_proxy=" + proxy, "-P", box.root() + "wget", "http://www.crawl.test/"},
                    {}, 600);
        const double s = Seconds(t);
        std::size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(box.root() + "wget"))
            if (e.path().extension() == ".html") ++n;
        wgetRate = static_cast<double>(n) / s;
        std::printf("%-28s %7zu %9.2f %9.1f  (exit %d)\n", "wget -r -p -k", n, s, wgetRate,
                    r.status);
    }
    std::printf("--jobs 1 against the engine's own save: %.2f x its time (target < 1.1)\n",
                engineRate / oneJob);
    if (wgetRate > 0)
        std::printf("--jobs 8 against wget: %.2f of its pages/s (target >= 0.5)\n",
                    eightJobs / wgetRate);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            ::geteuid() == 0 ? "--no-sandbox --log-level=3" : "--log-level=3");
    QApplication app(argc, argv);
    GeneratedSite site;
    {
        // a server of raw sockets that answers at once
        HostileServer server;
        site.Serve(server);
        Round("the test server", server.port());
    }
    // the same site as files behind the program's own demo server
    const std::string files = vorlan::bench::FreshDir("crawl-site");
    site.WriteTo(files);
    vorlan::SampleSite demo({"--root", files});
    if (demo.port() <= 0) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    Round("the demo server", demo.port());
    std::filesystem::remove_all(files);
    return 0;
}
