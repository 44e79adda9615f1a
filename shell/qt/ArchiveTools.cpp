/*
 * Turns the command line into a run: parsed options are checked and mapped onto the settings the
 * rest of the program takes, and the search, reindex and export tools do their work from those.
 * StartRun comes first and either ends the run with an exit status or lets it go on;
 * RunArchiveTool then picks the tool. Search and reindex share one way of opening the catalogue,
 * which rebuilds it when needed, while export reads the archive folder directly. Results go to
 * stdout, progress and errors to stderr, so output can be piped. Exceptions from the archive code
 * are caught in each tool and become a message and an exit status.
 */
#include "shell/qt/ArchiveTools.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/files/Module1.h"
#include "rewriter/ArchiveExport.h"
#include "rewriter/WebArchive.h"
#include "shell/SetAsideCopies.h"
#include "siteindex/ArchiveCatalogue.h"
#include "siteindex/ArchiveTree.h"

namespace vorlan {

// Uses localtime_r, which fills the caller's own struct rather than a shared static one. A
// four-digit year gives 16 characters, well inside the 32-byte buffer.
std::string ArchivedDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

ParsedOptions ParseCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return ParseOptions(arguments);
}

std::string StoredProxyRefusal(const ProgramOptions& o, const AppOptions& options) {
    // A proxy given for this run wins, so the stored one is not looked at and cannot refuse the
    // run.
    return o.proxy ? std::string() : CheckStoredProxy(ResolveSettings(options).proxy);
}

// The run's options as the program's parts take them.
AppOptions AppOptionsOf(const ProgramOptions& o) {
    AppOptions a;
    a.home = o.home;
    a.archiveRoot = o.archiveRoot;
    a.proxy = o.proxy;
    // Copied only when given, so that the default in AppOptions stands otherwise.
    if (o.catalogueWaitMs) a.catalogueWaitMs = *o.catalogueWaitMs;
    a.waits = o.waits;
    a.pageSizeLimitMB = o.pageSizeLimitMB;
    if (o.privateRun) {
        a.offTheRecord = true;
        // gone with the run's own temporary folder
        a.cachePath = RunFolder() + "urlcache.sqlite3";
    }
    // A worker is off the record even without --private, but only --private moves the cache into
    // the run's folder. With both, the two blocks add up.
    if (o.workerStore) {
        a.registryStore = *o.workerStore;
        a.offTheRecord = true;
    }
    return a;
}

void TellSkipped(const std::string& message) {
    std::fprintf(stderr, "webvorlan: %s\n", message.c_str());
}

namespace {

int Refuse(const std::string& why) {
    std::fprintf(stderr, "webvorlan: %s\n", why.c_str());
    return 2;
}

// The catalogue of the archive in force, rebuilt first when it has to be.
std::unique_ptr<ArchiveCatalogue> OpenCatalogue(const AppOptions& options, bool rebuild) {
    // The catalogue's name is appended to the root with no separator, so the root has to end in a
    // slash.
    const std::string root = ResolveSettings(options).archiveRoot;
    if (rebuild) {
        // the rebuild writes the catalogue: never through a link out of the archive
        const std::string file = root + ArchiveCatalogue::kFileName;
        if (!LiesIn(file, root))
            throw FileError(file, "a link that leads outside the archive (to " +
                                      RealLocation(file) + "): not written");
    }
    auto c = std::make_unique<ArchiveCatalogue>(root, options.catalogueWaitMs);
    if (const std::string note = c->TakeNote(); !note.empty())
        std::fprintf(stderr, "webvorlan: %s\n", note.c_str());
    // A search stops here when the catalogue is usable; a reindex always goes on to read the
    // archive again.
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
                // Integer division gives the tenth reached: of 250 pages, 24 done gives 0 and
                // prints nothing, 25 gives 1 and prints a line. The total is tested first, as an
                // empty archive would divide by zero.
                shown = done * 10 / total;
                std::fprintf(stderr, "reading the archive: %zu of %zu pages\n", done, total);
            }
        },
        [&](const std::string& message) {
            // Ends the progress line being redrawn, so the message starts on a line of its own.
            // Clearing the flag keeps several messages in a row from being spaced by blank lines.
            if (drawn) std::fputc('\n', stderr);
            drawn = false;
            TellSkipped(message);
        });
    if (terminal) std::fputc('\n', stderr);
    std::fprintf(stderr, "catalogue: %zu pages in %s%s\n", n, root.c_str(),
                 ArchiveCatalogue::kFileName);
    return c;
}

// Exit status 0 when pages were found, 1 when none were, 2 when the catalogue could not be opened
// or searched.
int Search(const AppOptions& options, const std::string& words, int limit) {
    try {
        // Tested before the catalogue is opened, so a search with nothing to find never sets off a
        // rebuild.
        if (FullTextQuery(words).empty()) {
            std::fprintf(stderr,
                         "webvorlan: nothing to look for in %s: give a word or \"phrase\" to "
                         "find (-word only leaves pages out)\n",
                         words.c_str());
            return 1;  // no page found: the words themselves are no usage error
        }
        auto c = OpenCatalogue(options, false);
        const SearchResults found = c->SearchCounted(words, limit);
        const auto& hits = found.hits;
        if (hits.empty()) {
            std::printf("no archived page holds %s\n", words.c_str());
            return 1;
        }
        for (std::size_t k = 0; k < hits.size(); ++k) {
            const CatalogueEntry& e = hits[k].entry;
            std::printf("%zu. %s\n   %s\n   archived %s  %s%s\n   %s\n", k + 1,
                        e.title.empty() ? "(untitled)" : e.title.c_str(), e.address.c_str(),
                        ArchivedDate(e.archived).c_str(), c->root().c_str(), e.path.c_str(),
                        ShowSnippet(hits[k].snippet, "[", "]").c_str());
        }
        // With 50 hits listed out of 120 matches this prints "50 of 120 pages"; when all are
        // listed it says nothing.
        if (found.total > hits.size())
            std::printf("%zu of %zu pages (--limit N shows more)\n", hits.size(), found.total);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 2;
    }
    return 0;
}

// The three targets can be combined in one run and are written in the order folder, WARC, WACZ.
// The first exception skips those still to come and gives status 1; what was already written is
// not removed here.
int Export(const AppOptions& options, const ProgramOptions& o) {
    const std::string archive = ResolveSettings(options).archiveRoot;
    try {
        if (!IsFolder(archive)) throw FileError(archive, "there is no archive here");
        // refused before anything is written
        if (o.exportWarc) RefuseWarcTarget(archive, *o.exportWarc);
        if (o.exportWacz) RefuseWarcTarget(archive, *o.exportWacz);
        const WarcOptions warc{std::string("Web Vorlan ") + VORLAN_VERSION};
        if (o.exportFolder) {
            const std::size_t n = ExportToFolder(archive, ExpandHome(*o.exportFolder), TellSkipped);
            std::printf("exported %zu files of %s to %s\n", n, archive.c_str(),
                        o.exportFolder->c_str());
        }
        if (o.exportWarc) {
            const std::size_t n = ExportToWarc(archive, *o.exportWarc, TellSkipped, warc);
            std::printf("wrote %zu records of %s to %s\n", n, archive.c_str(),
                        o.exportWarc->c_str());
        }
        if (o.exportWacz) {
            const std::size_t n = ExportToWacz(archive, *o.exportWacz, TellSkipped, warc);
            std::printf("wrote %zu pages of %s to %s\n", n, archive.c_str(), o.exportWacz->c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 1;
    }
    return 0;
}

int Reindex(const AppOptions& options) {
    try {
        // a copy set aside by a refresh cut short is put back first
        SettleSetAsideCopies(ResolveSettings(options).archiveRoot);
        // The rebuild happens inside the call, so the catalogue returned is dropped at once. It
        // has to follow the settling above, or the pages put back would be missed.
        OpenCatalogue(options, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 2;
    }
    return 0;
}

}  // namespace

// The folders are prepared before the outcome is looked at, so a failure there ends even a help or
// version run with status 2. Help asked for goes to stdout with 0, while a refusal puts its reason
// and the help on stderr with 2. An empty result means the options passed and the caller goes on.
std::optional<int> StartRun(const ParsedOptions& parsed, const char* version) {
    const ProgramOptions& o = parsed.options;
    // The engine's start-up report and the pages' console lines are for
    // --verbose; a fatal message always shows.
    if (!o.verbose)
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        });
    if (const std::string why = PrepareUserFolders(); !why.empty()) return Refuse(why);
    QCoreApplication::setApplicationName("webvorlan");
    QCoreApplication::setApplicationVersion(version);
    switch (parsed.outcome) {
        case ParsedOptions::Outcome::Refused:
            std::fprintf(stderr, "webvorlan: %s\n\n%s", parsed.refusal.c_str(),
                         parsed.help.c_str());
            return 2;
        case ParsedOptions::Outcome::Help:
            std::fputs(parsed.help.c_str(), stdout);
            return 0;
        case ParsedOptions::Outcome::Version:
            std::printf("webvorlan %s\n", version);
            return 0;
        case ParsedOptions::Outcome::Run:
            break;
    }
    if (const std::string why = CheckOptions(o); !why.empty()) return Refuse(why);
    return std::nullopt;
}

// Callers use this to decide whether RunArchiveTool may be called. A mode added here needs a case
// there too, or it ends with status 2 and no message.
bool IsArchiveTool(RunMode mode) {
    return mode == RunMode::Search || mode == RunMode::Reindex || mode == RunMode::Export;
}

int RunArchiveTool(const ProgramOptions& o, const AppOptions& options) {
    switch (o.mode) {
        case RunMode::Search:
            return Search(options, o.words, o.searchLimit.value_or(50));
        case RunMode::Export:
            return Export(options, o);
        case RunMode::Reindex:
            return Reindex(options);
        default:
            return 2;
    }
}

}  // namespace vorlan
