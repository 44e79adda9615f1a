// webvorlan: the archiving browser.
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Module1.h"
#include "rewriter/ArchiveExport.h"
#include "rewriter/cVORLAN.h"
#include "shell/qt/App.h"
#include "shell/qt/ArchiveDialogs.h"
#include "shell/qt/CrawlRun.h"
#include "shell/qt/HeadlessRun.h"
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

int CopyTree(char** argv) {
    try {
        vorlan::cVORLAN r;
        r.LinkSkipped = TellSkipped;
        r.FolderParseNCopy(argv[0], argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 1;
    }
    return 0;
}

const char* kAbout =
    "Web Vorlan browses one news site and keeps every page you open from the\n"
    "address box in an offline archive.\n"
    "\n"
    "  webvorlan [options]                        the window\n"
    "  webvorlan [options] --archive URL...       archive without a window\n"
    "  webvorlan [options] --search WORDS...      find archived pages\n"
    "  webvorlan [options] --reindex              rebuild the catalogue\n"
    "  webvorlan --copy-tree START CAPTURE COPYTO MAPTO";

QString HelpText(const QCommandLineParser& parser) {
    return parser.helpText().replace("<executable_name>", "webvorlan");
}

int Usage(const QCommandLineParser& parser, const QString& why) {
    std::fprintf(stderr, "webvorlan: %s\n\n%s", why.toLocal8Bit().constData(),
                 HelpText(parser).toLocal8Bit().constData());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's start-up report and the pages' console lines are for
    // --verbose; a fatal message always shows.
    bool verboseRun = false;
    for (int i = 1; i < argc; ++i)
        verboseRun = verboseRun || std::strcmp(argv[i], "--verbose") == 0;
    if (!verboseRun)
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        });
    if (const std::string why = vorlan::PrepareUserFolders(); !why.empty()) {
        std::fprintf(stderr, "webvorlan: %s\n", why.c_str());
        return 2;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCoreApplication::setApplicationName("webvorlan");
    QCoreApplication::setApplicationVersion(VORLAN_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription(kAbout);
    const QCommandLineOption help({"h", "help"}, "This text.");
    const QCommandLineOption version("version", "The program's version.");
    const QCommandLineOption home("home", "The site's home address shown at start.", "ADDRESS");
    const QCommandLineOption root("archive-root", "Where the archive goes (~/ARC/).", "DIR");
    const QCommandLineOption proxy("proxy", "The proxy pages are read through.", "URL");
    const QCommandLineOption archiveOpt(
        "archive",
        "Archive the addresses given without a window, one after the other; exit 0 when "
        "every page was saved or already archived.");
    const QCommandLineOption follow(
        "follow",
        "With --archive: crawl the start pages' own site breadth first, N links deep, through "
        "their links, folder index pages and section folders.",
        "N");
    const QCommandLineOption jobs(
        "jobs", "With --archive: pages archived at once (the cores, at most 8).", "N");
    const QCommandLineOption maxPages("max-pages", "With --archive: archive at most N pages.", "N");
    const QCommandLineOption wait("wait", "With --archive: seconds between two pages of a job.",
                                  "SECONDS");
    const QCommandLineOption ignoreRobots("ignore-robots",
                                          "With --follow: crawl what robots.txt disallows too.");
    const QCommandLineOption refresh(
        "refresh", "With --archive: save an archived page again when the server says it changed.");
    QCommandLineOption worker("archive-worker");
    worker.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption workerStore("worker-store", "", "FILE");
    workerStore.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption searchOpt(
        "search", "Print the archived pages holding every word and \"quoted phrase\" given.");
    const QCommandLineOption reindexOpt("reindex",
                                        "Rebuild the archive's catalogue from its offline copies.");
    const QCommandLineOption copyTree(
        "copy-tree",
        "Copy the archive tree START to COPYTO, re-pointing its offline copies from the root "
        "CAPTURE to MAPTO (the four folders follow).");
    const QCommandLineOption exportOpt(
        "export",
        "Copy the archive into DIR so that it opens in any browser from disk (relative "
        "links, no BASE); the archive stays as it is.",
        "DIR");
    const QCommandLineOption exportWarc(
        "export-warc", "Write the archive's pages and resources as a WARC 1.1 file.", "FILE");
    const QCommandLineOption verbose("verbose", "Every status line and the engine's own log.");
    const QCommandLineOption privateRun(
        "private",
        "Keep nothing of the pages opened but their archived copies: no cookies, local "
        "storage, cache or history on disk, and no list of the addresses requested.");
    QCommandLineOption catalogueWait("catalogue-wait", "", "MS");
    catalogueWait.setFlags(QCommandLineOption::HiddenFromHelp);
    // the other waits for what others hold, in milliseconds (the tests shorten them)
    vorlan::Waits waitsGiven;
    std::vector<std::pair<QCommandLineOption, int*>> waits = {
        {QCommandLineOption("store-wait", "", "MS"), &waitsGiven.storeMs},
        {QCommandLineOption("save-lock-wait", "", "MS"), &waitsGiven.saveLockMs},
        {QCommandLineOption("page-wait", "", "MS"), &waitsGiven.pageMs},
        {QCommandLineOption("engine-save-wait", "", "MS"), &waitsGiven.engineSaveMs}};
    for (auto& [option, ms] : waits) {
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addOptions({help,         version,    home,      root,       proxy,
                       archiveOpt,   follow,     jobs,      maxPages,   wait,
                       ignoreRobots, refresh,    searchOpt, reindexOpt, copyTree,
                       exportOpt,    exportWarc, verbose,   worker,     workerStore});
    parser.addOptions({privateRun, catalogueWait});
    parser.addPositionalArgument("URL...", "With --archive: the addresses to archive.");
    if (!parser.parse(arguments)) return Usage(parser, parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(HelpText(parser).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("webvorlan %s\n", VORLAN_VERSION);
        return 0;
    }
    std::vector<std::string> positional;
    for (const QString& p : parser.positionalArguments()) positional.push_back(p.toStdString());
    const int modes = parser.isSet(archiveOpt) + parser.isSet(searchOpt) +
                      parser.isSet(reindexOpt) + parser.isSet(copyTree) +
                      (parser.isSet(exportOpt) || parser.isSet(exportWarc));
    if (modes > 1)
        return Usage(parser,
                     "--archive, --search, --reindex, --copy-tree and --export go one at a time");
    if (parser.isSet(copyTree)) {
        if (positional.size() != 4) return Usage(parser, "--copy-tree takes four folders");
        std::vector<char*> folders;
        folders.reserve(positional.size());
        for (std::string& f : positional) folders.push_back(f.data());
        return CopyTree(folders.data());
    }
    const bool crawl = parser.isSet(follow) || parser.isSet(jobs) || parser.isSet(maxPages) ||
                       parser.isSet(wait) || parser.isSet(ignoreRobots) || parser.isSet(refresh);
    if (crawl && !parser.isSet(archiveOpt) && !parser.isSet(worker))
        return Usage(parser,
                     "--follow, --jobs, --max-pages, --wait, --ignore-robots and "
                     "--refresh go with --archive");
    // a whole number of at least `least`, or -1
    auto number = [&](const QCommandLineOption& o, int least) {
        bool ok = false;
        const int n = parser.value(o).toInt(&ok);
        return ok && n >= least ? n : -1;
    };
    vorlan::CrawlOptions crawlOptions;
    if (parser.isSet(follow) && (crawlOptions.depth = number(follow, 0)) < 0)
        return Usage(parser, "--follow takes a depth: 0, 1, 2...");
    crawlOptions.jobs = vorlan::DefaultJobs();
    if (parser.isSet(jobs) && (crawlOptions.jobs = number(jobs, 1)) < 0)
        return Usage(parser, "--jobs takes a number from 1");
    if (parser.isSet(maxPages)) {
        const int n = number(maxPages, 1);
        if (n < 0) return Usage(parser, "--max-pages takes a number from 1");
        crawlOptions.maxPages = static_cast<std::size_t>(n);
    }
    if (parser.isSet(wait)) {
        bool ok = false;
        crawlOptions.waitSeconds = parser.value(wait).toDouble(&ok);
        if (!ok || crawlOptions.waitSeconds < 0 || crawlOptions.waitSeconds > 3600)
            return Usage(parser, "--wait takes seconds, from 0 to 3600");
    }
    crawlOptions.ignoreRobots = parser.isSet(ignoreRobots);
    crawlOptions.refresh = parser.isSet(refresh);
    crawlOptions.verbose = parser.isSet(verbose);

    vorlan::AppOptions options;
    if (parser.isSet(home)) options.home = parser.value(home).toStdString();
    if (parser.isSet(root)) options.archiveRoot = parser.value(root).toStdString();
    if (parser.isSet(proxy)) options.proxy = parser.value(proxy).toStdString();
    if (parser.isSet(catalogueWait) && (options.catalogueWaitMs = number(catalogueWait, 0)) < 0)
        return Usage(parser, "--catalogue-wait takes milliseconds");
    for (auto& [option, ms] : waits)
        if (parser.isSet(option) && (*ms = number(option, 0)) < 0)
            return Usage(parser, "--" + option.names().constFirst() + " takes milliseconds");
    options.waits = waitsGiven;
    if (parser.isSet(privateRun)) {
        options.offTheRecord = true;
        // gone with the run's own temporary folder
        options.cachePath = vorlan::RunFolder() + "urlcache.sqlite3";
    }
    if (parser.isSet(searchOpt)) {
        std::string words;
        for (const std::string& w : positional) words += (words.empty() ? "" : " ") + w;
        if (words.empty()) return Usage(parser, "--search needs words");
        return Search(options, words);
    }
    if (parser.isSet(exportOpt) || parser.isSet(exportWarc)) {
        if (!positional.empty()) return Usage(parser, "--export takes no addresses");
        const std::string archive = vorlan::ResolveSettings(options).archiveRoot;
        try {
            if (!vorlan::IsFolder(archive))
                throw vorlan::FileError(archive, "there is no archive here");
            // refused before anything is written
            if (parser.isSet(exportWarc))
                vorlan::RefuseWarcTarget(archive, parser.value(exportWarc).toStdString());
            if (parser.isSet(exportOpt)) {
                const std::size_t n = vorlan::ExportToFolder(
                    archive, vorlan::ExpandHome(parser.value(exportOpt).toStdString()),
                    TellSkipped);
                std::printf("exported %zu files of %s to %s\n", n, archive.c_str(),
                            parser.value(exportOpt).toLocal8Bit().constData());
            }
            if (parser.isSet(exportWarc)) {
                const std::size_t n = vorlan::ExportToWarc(
                    archive, parser.value(exportWarc).toStdString(), TellSkipped);
                std::printf("wrote %zu records of %s to %s\n", n, archive.c_str(),
                            parser.value(exportWarc).toLocal8Bit().constData());
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "webvorlan: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (parser.isSet(reindexOpt)) {
        if (!positional.empty()) return Usage(parser, "--reindex takes no addresses");
        try {
            OpenCatalogue(options, true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "webvorlan: %s\n", e.what());
            return 2;
        }
        return 0;
    }
    const bool workerMode = parser.isSet(worker);
    if (workerMode) {
        if (!parser.isSet(workerStore)) return Usage(parser, "a worker needs its store");
        options.registryStore = parser.value(workerStore).toStdString();
        options.offTheRecord = true;
    }
    const bool archiveMode = parser.isSet(archiveOpt) || workerMode;
    options.archiveRun = archiveMode;
    if (parser.isSet(archiveOpt) && crawl) {
        if (positional.empty()) return Usage(parser, "--archive needs at least one address");
        const vorlan::AppSettings s = vorlan::ResolveSettings(options);
        crawlOptions.addresses = positional;
        crawlOptions.archiveRoot = s.archiveRoot;
        crawlOptions.proxy = s.proxy;
        crawlOptions.privateRun = parser.isSet(privateRun);
        crawlOptions.waits = options.waits;
        QCoreApplication app(argc, argv);
        crawlOptions.program = QCoreApplication::applicationFilePath().toStdString();
        return vorlan::RunCrawl(crawlOptions);
    }
    if (archiveMode && !workerMode && positional.empty())
        return Usage(parser, "--archive needs at least one address");
    if (!archiveMode && !positional.empty()) return Usage(parser, "addresses go with --archive");

    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (!archiveMode && noDisplay && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs(
            "No display to open the window on. Try ./vorlan demo, or webvorlan --archive "
            "URL...\n",
            stderr);
        return 2;
    }
    if (archiveMode) qputenv("QT_QPA_PLATFORM", "offscreen");
    options.headless = archiveMode || qgetenv("QT_QPA_PLATFORM") == "offscreen";
    vorlan::PrepareEngineEnvironment(vorlan::ResolveSettings(options).proxy);
    if (!parser.isSet(verbose))  // the engine's own start-up and console lines
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --log-level=3");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("webvorlan");

    vorlan::WebVorlanApp program(options);
    if (workerMode)
        return vorlan::RunCrawlWorker(program, parser.isSet(refresh),
                                      vorlan::ResolveSettings(options).proxy, options.waits.pageMs);
    if (!archiveMode) {
        program.Start();
        return app.exec();
    }
    return vorlan::RunHeadless(program, {positional, parser.isSet(verbose), options.waits.pageMs});
}
