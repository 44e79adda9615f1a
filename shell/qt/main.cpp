// webvorlan: the archiving browser.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Module1.h"
#include "rewriter/cVORLAN.h"
#include "shell/qt/App.h"
#include "siteindex/ArchiveCatalogue.h"

namespace {

const char* kUsage =
    "usage: webvorlan [options]\n"
    "       webvorlan [options] --archive [--follow] URL...\n"
    "       webvorlan --copy-tree START CAPTURE COPYTO MAPTO\n"
    "\n"
    "Web Vorlan browses one news site and keeps every page you open from the\n"
    "address box in an offline archive.\n"
    "\n"
    "options (each overrides its setting for this run only):\n"
    "  --home ADDRESS        the site's home address shown at start (www.example.com/)\n"
    "  --archive-root DIR    where the archive goes (~/ARC/)\n"
    "  --proxy URL           the proxy that pages are read through (none)\n"
    "  --archive URL...      archive these addresses without a window, one after the\n"
    "                        other, printing the status line; exit 0 when every page\n"
    "                        was saved or already archived\n"
    "  --follow              with --archive: then the pages the first one links to\n"
    "  --search WORDS...     print the archived pages holding every word and\n"
    "                        \"quoted phrase\", best first\n"
    "  --reindex             rebuild the archive's catalogue from its offline copies\n"
    "  --copy-tree START CAPTURE COPYTO MAPTO\n"
    "                        copy the archive tree START to COPYTO, re-pointing its\n"
    "                        offline copies from the root CAPTURE to MAPTO\n"
    "  --help                this text\n";

std::string Date(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The catalogue of the archive in force, rebuilt first when it has to be.
std::unique_ptr<vorlan::ArchiveCatalogue> OpenCatalogue(const vorlan::AppOptions& options,
                                                        bool rebuild) {
    const std::string root = vorlan::ResolveSettings(options).archiveRoot;
    auto c = std::make_unique<vorlan::ArchiveCatalogue>(root);
    if (!rebuild && !c->NeedsRebuild()) return c;
    const bool terminal = ::isatty(STDERR_FILENO);
    std::size_t shown = 0;
    const std::size_t n = c->Reindex([&](std::size_t done, std::size_t total) {
        // redrawn in place on a terminal, a line per tenth otherwise
        if (terminal) {
            std::fprintf(stderr, "\rreading the archive: %zu of %zu pages", done, total);
        } else if (total > 0 && done * 10 / total != shown) {
            shown = done * 10 / total;
            std::fprintf(stderr, "reading the archive: %zu of %zu pages\n", done, total);
        }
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
                        Date(e.archived).c_str(), c->root().c_str(), e.path.c_str(),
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
        r.FolderParseNCopy(argv[0], argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vorlan::AppOptions options;
    std::vector<std::string> archive;
    bool archiveMode = false, follow = false, reindex = false;
    std::optional<std::string> search;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "webvorlan: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            slot = argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--home") {
            value(options.home);
        } else if (a == "--archive-root") {
            value(options.archiveRoot);
        } else if (a == "--proxy") {
            value(options.proxy);
        } else if (a == "--archive") {
            archiveMode = true;
        } else if (a == "--follow") {
            follow = true;
        } else if (a == "--reindex") {
            reindex = true;
        } else if (a == "--search") {
            std::string words;
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                words += (words.empty() ? "" : " ") + std::string(argv[++i]);
            if (words.empty()) {
                std::fprintf(stderr, "webvorlan: --search needs words\n%s", kUsage);
                return 2;
            }
            search = words;
        } else if (a == "--copy-tree") {
            if (argc - i - 1 != 4) {
                std::fprintf(stderr, "webvorlan: --copy-tree takes four folders\n%s", kUsage);
                return 2;
            }
            return CopyTree(argv + i + 1);
        } else if (archiveMode && a.rfind("--", 0) != 0) {
            archive.push_back(a);
        } else {
            std::fprintf(stderr, "webvorlan: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (search) return Search(options, *search);
    if (reindex) {
        try {
            OpenCatalogue(options, true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "webvorlan: %s\n", e.what());
            return 2;
        }
        return 0;
    }
    if (archiveMode && archive.empty()) {
        std::fprintf(stderr, "webvorlan: --archive needs at least one address\n");
        return 2;
    }

    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (archiveMode || (noDisplay && !std::getenv("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    options.headless = archiveMode || qgetenv("QT_QPA_PLATFORM") == "offscreen";
    vorlan::PrepareEngineEnvironment(vorlan::ResolveSettings(options).proxy);
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES",
                "qt.webenginecontext=false;qt.qpa.*=false;qt.core.qstandardpaths=false");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("webvorlan");

    vorlan::WebVorlanApp program(options);
    if (!archiveMode) {
        program.Start();
        return app.exec();
    }

    program.window().onStatus = [prev = program.window().onStatus](const std::string& s) {
        if (prev) prev(s);
        std::printf("status:%s\n", s.c_str());
        std::fflush(stdout);
    };
    program.Start();
    std::deque<std::string> queue(archive.begin(), archive.end());
    std::set<std::string> done;
    bool allSaved = true, first = true;
    while (!queue.empty()) {
        const std::string url = queue.front();
        queue.pop_front();
        if (!done.insert(url).second) continue;
        std::printf("archiving %s\n", url.c_str());
        bool message = false;
        const std::string final = program.ArchiveOne(url, 90000, &message);
        const bool saved = final == " Offline Document Saved." ||
                           (final == " Offline Document NOT Saved." && !message);
        if (!saved) allSaved = false;
        std::printf("%s %s\n", saved ? "done:" : "failed:", url.c_str());
        if (follow && first)
            for (const std::string& link : program.form().PageLinks)
                if (!link.empty()) queue.push_back(link);
        first = false;
    }
    std::printf("archive: %s\n", program.settings().archiveRoot.c_str());
    return allSaved ? 0 : 1;
}
