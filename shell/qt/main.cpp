// webvorlan: the archiving browser.
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/Module1.h"
#include "rewriter/ArchiveExport.h"
#include "rewriter/cVORLAN.h"
#include "shell/SetAsideCopies.h"
#include "shell/qt/App.h"
#include "shell/qt/ArchiveDialogs.h"
#include "shell/qt/CrawlRun.h"
#include "shell/qt/HeadlessRun.h"
#include "shell/qt/Options.h"
#include "siteindex/ArchiveCatalogue.h"
#include "siteindex/ArchiveTree.h"

namespace {

// A link the archive tools leave out, said where the user sees it.
void TellSkipped(const std::string& message) {
    std::fprintf(stderr, "webvorlan: %s\n", message.c_str());
}

// The catalogue of the archive in force, rebuilt first when it has to be.
std::unique_ptr<vorlan::ArchiveCatalogue> OpenCatalogue(const vorlan::AppOptions& options,
                                                        bool rebuild) {
    const std::string root = vorlan::ResolveSettings(options).archiveRoot;
    if (rebuild) {
        // the rebuild writes the catalogue: never through a link out of the archive
        const std::string file = root + vorlan::ArchiveCatalogue::kFileName;
        if (!vorlan::LiesIn(file, root))
            throw vorlan::FileError(file, "a link that leads outside the archive (to " +
                                              vorlan::RealLocation(file) + "): not written");
    }
    auto c = std::make_unique<vorlan::ArchiveCatalogue>(root, options.catalogueWaitMs);
    if (const std::string note = c->TakeNote(); !note.empty())
        std::fprintf(stderr, "webvorlan: %s\n", note.c_str());
    if (!rebuild && !c->NeedsRebuild()) return c;
    const bool terminal = ::isatty(STDERR_FILENO);
    std::size_t shown = 0;
    bool drawn = false;
    const std::size_t n = c->Reindex(
        [&](std::size_t done, std::size_t total) {
            // redrawn in place on a terminal, a line per tenth otherwise
            if (terminal) {
                std::fprintf(stderr, "\rreading the archive: %zu of %zu pages", done, total);
                drawn = true;
            } else if (total > 0 && done * 10 / total != shown) {
                shown = done * 10 / total;
                std::fprintf(stderr, "reading the archive: %zu of %zu pages\n", done, total);
            }
        },
        [&](const std::string& message) {
            if (drawn) std::fputc('\n', stderr);
            drawn = false;
            TellSkipped(message);
        });
    if (terminal) std::fputc('\n', stderr);
    std::fprintf(stderr, "catalogue: %zu pages in %s%s\n", n, root.c_str(),
                 vorlan::ArchiveCatalogue::kFileName);
    return c;
}

int Search(const vorlan::AppOptions& options, const std::string& words) {
    try {
        auto c = OpenCatalogue(options, false);
        const auto hits = c->Search(words);
        if (hits.empty()) {
            std::printf("no archived page holds %s\n", words.c_str());
            return 1;
        }
        for (std::size_t k = 0; k < hits.size(); ++k) {
            const vorlan::CatalogueEntry& e = hits[k].entry;
            std::printf("%zu. %s\n   %s\n   archived %s  %s%s\n   %s\n", k + 1,
                        e.title.empty() ? "(untitled)" : e.title.c_str(), e.address.c_str(),
                        vorlan::ArchivedDate(e.archived).c_str(), c->root().c_str(), e.path.c_str(),
                        vorlan::ShowSnippet(hits[k].snippet, "[", "]").c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 2;
    }
    return 0;
}

int CopyTree(const std::vector<std::string>& folders) {
    try {
        vorlan::cVORLAN r;
        r.LinkSkipped = TellSkipped;
        r.FolderParseNCopy(folders[0], folders[1], folders[2], folders[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 1;
    }
    return 0;
}

int Export(const vorlan::AppOptions& options, const vorlan::ProgramOptions& o) {
    const std::string archive = vorlan::ResolveSettings(options).archiveRoot;
    try {
        if (!vorlan::IsFolder(archive))
            throw vorlan::FileError(archive, "there is no archive here");
        // refused before anything is written
        if (o.exportWarc) vorlan::RefuseWarcTarget(archive, *o.exportWarc);
        if (o.exportFolder) {
            const std::size_t n =
                vorlan::ExportToFolder(archive, vorlan::ExpandHome(*o.exportFolder), TellSkipped);
            std::printf("exported %zu files of %s to %s\n", n, archive.c_str(),
                        o.exportFolder->c_str());
        }
        if (o.exportWarc) {
            const std::size_t n = vorlan::ExportToWarc(archive, *o.exportWarc, TellSkipped);
            std::printf("wrote %zu records of %s to %s\n", n, archive.c_str(),
                        o.exportWarc->c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 1;
    }
    return 0;
}

int Reindex(const vorlan::AppOptions& options) {
    try {
        // a copy set aside by a refresh cut short is put back first
        vorlan::SettleSetAsideCopies(vorlan::ResolveSettings(options).archiveRoot);
        OpenCatalogue(options, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 2;
    }
    return 0;
}

int Crawl(const vorlan::ProgramOptions& o, const vorlan::AppOptions& options, int argc,
          char** argv) {
    const vorlan::AppSettings s = vorlan::ResolveSettings(options);
    vorlan::CrawlOptions c;
    c.addresses = o.addresses;
    c.depth = o.depth;
    c.jobs = o.jobs.value_or(vorlan::DefaultJobs());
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
    c.program = QCoreApplication::applicationFilePath().toStdString();
    return vorlan::RunCrawl(c);
}

// The window, an --archive run and a crawl's worker: the engine's own; the
// last two without a widget.
int RunEngine(const vorlan::ProgramOptions& o, vorlan::AppOptions options, int argc, char** argv) {
    const bool window = o.mode == vorlan::RunMode::Window;
    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (window && noDisplay && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs(
            "No display to open the window on. Try ./vorlan demo, or webvorlan --archive "
            "URL...\n",
            stderr);
        return 2;
    }
    if (!window) qputenv("QT_QPA_PLATFORM", "offscreen");
    vorlan::PrepareEngineEnvironment(vorlan::ResolveSettings(options).proxy);
    if (!o.verbose)  // the engine's own start-up and console lines
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --log-level=3");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!window) {
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName("webvorlan");
        if (o.mode == vorlan::RunMode::Worker)
            return vorlan::RunCrawlWorker(options,
                                          {o.refresh, vorlan::ResolveSettings(options).proxy});
        return vorlan::RunHeadless(options, {o.addresses, o.verbose});
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("webvorlan");
    options.unattended = qgetenv("QT_QPA_PLATFORM") == "offscreen";
    vorlan::WebVorlanApp program(options);
    program.Start();
    return app.exec();
}

// The run's options as the program's parts take them.
vorlan::AppOptions AppOptionsOf(const vorlan::ProgramOptions& o) {
    vorlan::AppOptions a;
    a.home = o.home;
    a.archiveRoot = o.archiveRoot;
    a.proxy = o.proxy;
    if (o.catalogueWaitMs) a.catalogueWaitMs = *o.catalogueWaitMs;
    a.waits = o.waits;
    a.pageSizeLimitMB = o.pageSizeLimitMB;
    if (o.privateRun) {
        a.offTheRecord = true;
        // gone with the run's own temporary folder
        a.cachePath = vorlan::RunFolder() + "urlcache.sqlite3";
    }
    if (o.workerStore) {
        a.registryStore = *o.workerStore;
        a.offTheRecord = true;
    }
    return a;
}

// A reason the window does not open, in a box too, for a reader who
// started it from the desktop and sees no terminal.
void ShowOnDisplay(const std::string& why, int argc, char** argv) {
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display || qgetenv("QT_QPA_PLATFORM") == "offscreen") return;
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, "Web Vorlan", QString::fromStdString(why));
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "webvorlan: %s\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const vorlan::ParsedOptions parsed = vorlan::ParseOptions(arguments);
    const vorlan::ProgramOptions& o = parsed.options;
    // The engine's start-up report and the pages' console lines are for
    // --verbose; a fatal message always shows.
    if (!o.verbose)
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        });
    if (const std::string why = vorlan::PrepareUserFolders(); !why.empty()) return Refuse(why);
    QCoreApplication::setApplicationName("webvorlan");
    QCoreApplication::setApplicationVersion(VORLAN_VERSION);
    switch (parsed.outcome) {
        case vorlan::ParsedOptions::Outcome::Refused:
            std::fprintf(stderr, "webvorlan: %s\n\n%s", parsed.refusal.c_str(),
                         parsed.help.c_str());
            return 2;
        case vorlan::ParsedOptions::Outcome::Help:
            std::fputs(parsed.help.c_str(), stdout);
            return 0;
        case vorlan::ParsedOptions::Outcome::Version:
            std::printf("webvorlan %s\n", VORLAN_VERSION);
            return 0;
        case vorlan::ParsedOptions::Outcome::Run:
            break;
    }
    if (const std::string why = vorlan::CheckOptions(o); !why.empty()) return Refuse(why);
    const vorlan::AppOptions options = AppOptionsOf(o);
    using vorlan::RunMode;
    const bool engine = o.mode == RunMode::Window || o.mode == RunMode::Archive ||
                        o.mode == RunMode::Crawl || o.mode == RunMode::Worker;
    // refused, not run without it: the pages would go out by another road
    if (engine && !o.proxy)
        if (const std::string why =
                vorlan::CheckStoredProxy(vorlan::ResolveSettings(options).proxy);
            !why.empty()) {
            if (o.mode == RunMode::Window) ShowOnDisplay(why, argc, argv);
            return Refuse(why);
        }
    switch (o.mode) {
        case RunMode::CopyTree:
            return CopyTree(o.folders);
        case RunMode::Search:
            return Search(options, o.words);
        case RunMode::Export:
            return Export(options, o);
        case RunMode::Reindex:
            return Reindex(options);
        case RunMode::Crawl:
            return Crawl(o, options, argc, argv);
        case RunMode::Window:
        case RunMode::Archive:
        case RunMode::Worker:
            return RunEngine(o, options, argc, argv);
    }
    return 2;
}
