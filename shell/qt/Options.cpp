/*
 * Reads the command line into typed options first and judges their values in a second pass.
 * ParseOptions declares the options, parses, settles help and version, then walks the modes in a
 * fixed order; the first combination or number that makes no sense ends it with a refusal.
 * CheckOptions takes that result and runs the value checks, of which the archive root's can create
 * folders and write a probe file. The folder checks work on what ExpandHome makes of the text,
 * while the options keep it as it was typed.
 */
#include "shell/qt/Options.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QUrl>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files/Module1.h"
#include "platform/qt/QtText.h"

namespace vorlan {

namespace {

const char* kAbout =
    "Web Vorlan browses one news site and keeps every page you open from the\n"
    "address box in an offline archive.\n"
    "\n"
    "  webvorlan [options]                        the window\n"
    "  webvorlan [options] --archive URL...       archive without a window\n"
    "  webvorlan [options] --search WORDS...      find archived pages\n"
    "  webvorlan [options] --reindex              rebuild the catalogue\n"
    "  webvorlan --copy-tree START CAPTURE COPYTO MAPTO\n"
    "\n"
    "After -- nothing is an option: in --search -- -word, \"-word\" is search text.";

// A whole number of at least `least`, or nothing.
std::optional<int> Number(const QString& text, int least) {
    // Empty text, a fraction or a number beyond int's range leaves ok false, so all of these end
    // as nothing, like a number below least.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < least) return std::nullopt;
    return n;
}

// A part of an IPv4 address as a web address may write it: decimal, octal
// after a 0, hexadecimal after 0x; nothing when it is none.
std::optional<std::uint64_t> AddressNumber(std::string part) {
    // "0x7f" gives 127 and "010" gives 8, while "08" gives nothing because 8 is no octal digit. A
    // lone "0" is too short for either prefix and stays decimal. An empty part would come out as
    // 0, so EngineTakesHost tests for that before it calls.
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.erase(0, 2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.erase(0, 1);
    }
    std::uint64_t n = 0;
    for (const char c : part) {
        // 99 lies above each radix, so the one test below turns away both foreign characters and
        // digits too high for the radix.
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
        if (d >= radix) return std::nullopt;
        n = n * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // Holding n at 2^32 keeps the next multiplication far inside 64 bits however long the part
        // is. It is still above the largest limit EngineTakesHost sets, 2^32 - 1, so the part is
        // refused there.
        if (n > 0xFFFFFFFFu) n = 0x100000000u;  // too large either way
    }
    return n;
}

// Whether the engine takes host as a proxy's: a name whose last label is a
// number is an IPv4 address to it, and must be a whole one (the engine ends
// at once on a proxy it cannot read), and an IPv6 address has no zone.
bool EngineTakesHost(const std::string& host) {
    // QUrl gives an IPv6 host without its brackets, so a colon is enough to tell one; "%" begins
    // its zone.
    if (host.find(':') != std::string::npos) return host.find('%') == std::string::npos;
    std::vector<std::string> parts = {""};
    for (const char c : host)
        if (c == '.')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    // One dot at the end is allowed: "127.0.0.1." splits into five parts, the last of them empty,
    // and is judged as four.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    const std::string& last = parts.back();
    const bool digits = !last.empty() && last.find_first_not_of("0123456789") == std::string::npos;
    if (!digits && (last.empty() || !AddressNumber(last))) return true;  // a name
    // More than four parts would also break the shift below, which relies on 5 - parts.size()
    // being at least 1.
    if (parts.size() > 4) return false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::optional<std::uint64_t> n =
            parts[k].empty() ? std::nullopt : AddressNumber(parts[k]);
        if (!n) return false;
        // Each part but the last is one byte; the last fills the bytes that remain. In "127.1" the
        // last of two parts may reach 2^24 - 1, in a full four-part address 2^8 - 1 = 255, and a
        // single number 2^32 - 1.
        const std::uint64_t most =
            k + 1 < parts.size() ? 255 : (std::uint64_t{1} << (8 * (5 - parts.size()))) - 1;
        if (*n > most) return false;
    }
    return true;
}

}  // namespace

// The order of the tests decides which refusal the reader sees when several would fit. Numbers are
// checked here for form and range; whether an address or folder can be used is left to
// CheckOptions.
ParsedOptions ParseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kAbout);
    const QCommandLineOption help({"h", "help"}, "This text.");
    const QCommandLineOption version("version", "The program's version.");
    const QCommandLineOption home("home", "The site's home address shown at start.", "ADDRESS");
    const QCommandLineOption root("archive-root", "Where the archive goes (~/ARC/).", "DIR");
    const QCommandLineOption proxy("proxy", "The proxy pages are read through.", "URL");
    const QCommandLineOption archive(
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
    const QCommandLineOption requestTimeout(
        "request-timeout",
        "With --follow: seconds to wait for a site's robots.txt (10) and for the check of an "
        "address guessed from a site's index (5).",
        "SECONDS");
    const QCommandLineOption maxPageSize(
        "max-page-size",
        "With --archive: refuse a page that brings in more than MB megabytes (the \"Page Size "
        "Limit\" setting, else 256).",
        "MB");
    QCommandLineOption worker("archive-worker");
    worker.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption workerStore("worker-store", "", "FILE");
    workerStore.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption search(
        "search",
        "Print the archived pages holding every word and \"quoted phrase\" given; word* for "
        "words beginning so, OR between two for either, -word to leave pages out.");
    const QCommandLineOption limit("limit", "With --search: show at most N pages (50).", "N");
    const QCommandLineOption reindex("reindex",
                                     "Rebuild the archive's catalogue from its offline copies.");
    const QCommandLineOption copyTree(
        "copy-tree",
        "Copy the archive tree START to COPYTO, re-pointing its offline copies from the root "
        "CAPTURE to MAPTO (the four folders follow).");
    const QCommandLineOption exportFolder(
        "export",
        "Copy the archive into DIR so that it opens in any browser from disk (relative "
        "links, no BASE); the archive stays as it is.",
        "DIR");
    const QCommandLineOption force("force",
                                   "With --export: write into a folder that holds files already.");
    const QCommandLineOption exportWarc(
        "export-warc",
        "Write the archive's pages and resources as a WARC 1.1 file, under the addresses "
        "they came from.",
        "FILE");
    const QCommandLineOption exportWacz(
        "export-wacz", "Write the archive as a WACZ package (the WARC, its index and pages).",
        "FILE");
    const QCommandLineOption verbose("verbose", "Every status line and the engine's own log.");
    const QCommandLineOption privateRun(
        "private",
        "Keep nothing of the pages opened but their archived copies: no cookies, local "
        "storage, cache or history on disk, and no list of the addresses requested.");
    QCommandLineOption catalogueWait("catalogue-wait", "", "MS");
    catalogueWait.setFlags(QCommandLineOption::HiddenFromHelp);
    // the other waits for what others hold, in milliseconds
    std::pair<QCommandLineOption, int Waits::*> waits[] = {
        {QCommandLineOption("store-wait", "", "MS"), &Waits::storeMs},
        {QCommandLineOption("save-lock-wait", "", "MS"), &Waits::saveLockMs},
        {QCommandLineOption("page-wait", "", "MS"), &Waits::pageMs},
        {QCommandLineOption("engine-save-wait", "", "MS"), &Waits::engineSaveMs},
        {QCommandLineOption("load-begin-wait", "", "MS"), &Waits::loadBeginMs}};
    for (auto& [option, ms] : waits) {
        // The flag has to be set before addOption, since the parser keeps its own copy of the
        // option. A flag set later would leave it in the help text.
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addOptions({help,         version,    home,    root,     proxy,
                       archive,      follow,     jobs,    maxPages, wait,
                       ignoreRobots, refresh,    search,  reindex,  copyTree,
                       exportFolder, exportWarc, verbose, worker,   workerStore});
    parser.addOptions({privateRun, catalogueWait, requestTimeout, maxPageSize, exportWacz, limit});
    parser.addOption(force);
    parser.addPositionalArgument("URL...", "With --archive: the addresses to archive.");

    ParsedOptions r;
    // Filled in before parsing, so that a refusal carries the help text as well. helpText() writes
    // <executable_name> in its usage line when no application object exists yet.
    r.help = FromQ(parser.helpText().replace("<executable_name>", "webvorlan"));
    // Returns a copy of r as it stands. After a refusal the options are only partly read and the
    // mode may still be Window, so the outcome has to be looked at before them.
    auto refuse = [&r](std::string why) {
        r.outcome = ParsedOptions::Outcome::Refused;
        r.refusal = std::move(why);
        return r;
    };
    // parse() reports an error to the caller, where process() would print it and end the program.
    // It comes before help and version, so an unknown option beside --help is still refused.
    if (!parser.parse(arguments)) return refuse(FromQ(parser.errorText()));
    if (parser.isSet(help)) {
        r.outcome = ParsedOptions::Outcome::Help;
        return r;
    }
    if (parser.isSet(version)) {
        r.outcome = ParsedOptions::Outcome::Version;
        return r;
    }
    ProgramOptions& o = r.options;
    std::vector<std::string> positional;
    for (const QString& p : parser.positionalArguments()) positional.push_back(FromQ(p));
    // Keeps "not given" apart from "given empty": --proxy "" yields an empty string, which
    // overrides the stored proxy with none, while no --proxy at all yields nothing and leaves the
    // setting in force.
    auto given = [&parser](const QCommandLineOption& option) -> std::optional<std::string> {
        if (!parser.isSet(option)) return std::nullopt;
        return FromQ(parser.value(option));
    };
    o.home = given(home);
    o.archiveRoot = given(root);
    o.proxy = given(proxy);
    o.verbose = parser.isSet(verbose);
    o.privateRun = parser.isSet(privateRun);

    // Counts the modes by adding truth values. The three export options share one term, so
    // --export DIR with --export-warc FILE counts 1 and passes, while --archive with --search
    // counts 2 and is refused.
    const int modes =
        parser.isSet(archive) + parser.isSet(search) + parser.isSet(reindex) +
        parser.isSet(copyTree) +
        (parser.isSet(exportFolder) || parser.isSet(exportWarc) || parser.isSet(exportWacz));
    if (modes > 1)
        return refuse("--archive, --search, --reindex, --copy-tree and --export go one at a time");
    // Only the folder export asks about force, so --export-warc or --export-wacz alone does not
    // make it acceptable.
    if (parser.isSet(force) && !parser.isSet(exportFolder))
        return refuse("--force goes with --export DIR");
    if (parser.isSet(copyTree)) {
        if (positional.size() != 4) return refuse("--copy-tree takes four folders");
        o.mode = RunMode::CopyTree;
        o.folders = positional;
        return r;
    }
    // Any one of these turns a plain --archive into a crawl, even without --follow; the depth then
    // stays 0. --max-page-size is not among them, as it applies to both.
    const bool crawl = parser.isSet(follow) || parser.isSet(jobs) || parser.isSet(maxPages) ||
                       parser.isSet(wait) || parser.isSet(ignoreRobots) || parser.isSet(refresh) ||
                       parser.isSet(requestTimeout);
    // each named on its own, so that the reader knows which one
    if (parser.isSet(ignoreRobots) && !parser.isSet(follow) && !parser.isSet(worker))
        return refuse("--ignore-robots goes with --archive --follow N");
    // --ignore-robots is missing from this list because its own test stands above. Within the
    // loop, o is the option at hand and hides the ProgramOptions of the same name.
    if (!parser.isSet(archive) && !parser.isSet(worker))
        for (const QCommandLineOption* o :
             {&follow, &jobs, &maxPages, &wait, &refresh, &requestTimeout, &maxPageSize})
            if (parser.isSet(*o))
                return refuse("--" + FromQ(o->names().constFirst()) + " goes with --archive");
    if (parser.isSet(follow)) {
        const std::optional<int> n = Number(parser.value(follow), 0);
        if (!n) return refuse("--follow takes a depth: 0, 1, 2...");
        o.depth = *n;
    }
    // The assignment sits inside the test: without --jobs it is not reached and o.jobs stays
    // empty, and a bad number assigns nothing and refuses.
    if (parser.isSet(jobs) && !(o.jobs = Number(parser.value(jobs), 1)))
        return refuse("--jobs takes a number from 1");
    if (parser.isSet(maxPages)) {
        const std::optional<int> n = Number(parser.value(maxPages), 1);
        if (!n) return refuse("--max-pages takes a number from 1");
        o.maxPages = static_cast<std::size_t>(*n);
    }
    if (parser.isSet(wait)) {
        bool ok = false;
        o.waitSeconds = parser.value(wait).toDouble(&ok);
        // a NaN is no number of seconds either
        if (!ok || !(o.waitSeconds >= 0 && o.waitSeconds <= 3600))
            return refuse("--wait takes seconds, from 0 to 3600");
    }
    if (parser.isSet(requestTimeout)) {
        bool ok = false;
        const double seconds = parser.value(requestTimeout).toDouble(&ok);
        // Put as !(seconds > 0) because every comparison with a NaN is false, so seconds <= 0
        // would let one through. Infinity falls to the upper bound.
        if (!ok || !(seconds > 0) || seconds > 3600)
            return refuse("--request-timeout takes seconds, more than 0 and at most 3600");
        o.requestTimeoutSeconds = seconds;
    }
    if (parser.isSet(maxPageSize)) {
        bool ok = false;
        const qulonglong mb = parser.value(maxPageSize).toULongLong(&ok);
        // The upper bound of 2^40 megabytes is 2^60 bytes, so the limit still fits 64 bits once it
        // is turned into bytes.
        if (!ok || mb < 1 || mb > (1ull << 40))
            return refuse("--max-page-size takes megabytes, a whole number from 1");
        o.pageSizeLimitMB = mb;
    }
    o.ignoreRobots = parser.isSet(ignoreRobots);
    o.refresh = parser.isSet(refresh);
    if (parser.isSet(catalogueWait) &&
        !(o.catalogueWaitMs = Number(parser.value(catalogueWait), 0)))
        return refuse("--catalogue-wait takes milliseconds");
    for (const auto& [option, ms] : waits) {
        if (!parser.isSet(option)) continue;
        const std::optional<int> n = Number(parser.value(option), 0);
        if (!n) return refuse("--" + FromQ(option.names().constFirst()) + " takes milliseconds");
        // Waits not given keep the value Waits itself starts with. 0 is accepted and means no
        // waiting time at all.
        o.waits.*ms = *n;
    }

    if (parser.isSet(limit) && !parser.isSet(search)) return refuse("--limit goes with --search");
    if (parser.isSet(limit) && !(o.searchLimit = Number(parser.value(limit), 1)))
        return refuse("--limit takes a number from 1");
    if (parser.isSet(search)) {
        // Joins the arguments with single spaces: iron and "steel -tin" become the text iron steel
        // -tin. A lone empty argument adds nothing and is refused like no words.
        for (const std::string& w : positional) o.words += (o.words.empty() ? "" : " ") + w;
        if (o.words.empty()) return refuse("--search needs words");
        o.mode = RunMode::Search;
        return r;
    }
    if (parser.isSet(exportFolder) || parser.isSet(exportWarc) || parser.isSet(exportWacz)) {
        if (!positional.empty()) return refuse("--export takes no addresses");
        o.mode = RunMode::Export;
        // Several of the three can be set in one run. Those not asked for stay empty, which is how
        // the export tells what to write.
        o.exportFolder = given(exportFolder);
        o.exportWarc = given(exportWarc);
        o.exportWacz = given(exportWacz);
        o.force = parser.isSet(force);
        return r;
    }
    if (parser.isSet(reindex)) {
        if (!positional.empty()) return refuse("--reindex takes no addresses");
        o.mode = RunMode::Reindex;
        return r;
    }
    // Checked ahead of the address rules, so a worker without its store is refused whatever else
    // was given.
    if (parser.isSet(worker)) {
        if (!parser.isSet(workerStore)) return refuse("a worker needs its store");
        o.workerStore = given(workerStore);
    }
    // --archive has to be tested as well as crawl: a worker started with --refresh makes crawl
    // true, yet without --archive it needs no addresses and goes on to Worker mode below. With
    // --archive and no crawl option, --archive-worker also ends as a worker.
    const bool needsAddresses = parser.isSet(archive) && (crawl || !parser.isSet(worker));
    if (needsAddresses) {
        if (positional.empty()) return refuse("--archive needs at least one address");
        o.mode = crawl ? RunMode::Crawl : RunMode::Archive;
        o.addresses = positional;
        return r;
    }
    // a worker's addresses come on its standard input
    if (parser.isSet(worker)) {
        o.mode = RunMode::Worker;
        return r;
    }
    // No mode option was given, so the mode is still Window, which takes no addresses of its own.
    if (!positional.empty()) return refuse("addresses go with --archive");
    return r;
}

// Stops at the first value that cannot be used. An option not given is passed over, so stored
// settings are not looked at here; CheckStoredProxy does that for the proxy.
std::string CheckOptions(const ProgramOptions& o) {
    if (o.home)
        if (std::string why = CheckHomeAddress(*o.home); !why.empty()) return why;
    if (o.proxy)
        if (std::string why = CheckProxy(*o.proxy); !why.empty()) return why;
    if (o.archiveRoot) {
        // the others read the archive there is, and say so when there is none
        const bool saves =
            o.mode == RunMode::Window || o.mode == RunMode::Archive || o.mode == RunMode::Crawl;
        // Searching, reindexing and exporting must not create an archive by looking for one, so
        // CheckArchiveRoot, which makes folders, runs for them only when the text is empty. It
        // then returns before it touches the disk.
        if (saves || o.archiveRoot->empty())
            if (std::string why = CheckArchiveRoot(*o.archiveRoot); !why.empty()) return why;
    }
    if (o.mode == RunMode::Export && o.exportFolder)
        return CheckExportFolder(*o.exportFolder, o.force);
    return {};
}

std::string CheckStoredProxy(const std::string& stored) {
    // Puts the same reason the dialog gives between the setting's name and the ways round it,
    // since the reader of this message did not type the value in this run.
    const std::string why = CheckProxy(stored);
    if (why.empty()) return {};
    return "The Proxy setting \"" + stored + "\" cannot be used. " + why +
           " Give one with --proxy URL, or none with --proxy \"\", and correct the setting "
           "in Archive > Settings.";
}

std::string CheckHomeAddress(const std::string& home) {
    // Only an empty text and blanks or tabs are refused; whether the address exists or is well
    // formed is not tried.
    if (home.empty() || home.find_first_of(" \t") != std::string::npos)
        return "The home address must be one address, like www.example.com/.";
    return {};
}

std::string CheckArchiveRoot(const std::string& typed) {
    if (typed.empty()) return "The archive root is empty.";
    // The expanded path ends with "/", so cutting its last character gives the name without the
    // slash. For "/" itself nothing is left, and the test for a file in the way is skipped.
    const std::string path = ExpandHome(typed);
    // "file/" is no path at all: the file itself is what stands in the way
    if (const std::string named = path.substr(0, path.size() - 1);
        !named.empty() && PathExists(named) && !IsFolder(named))
        return "The archive root " + path + " is not a folder.";
    try {
        CreateFolders(path);
    } catch (const FileError& e) {
        return "The archive root " + path + " cannot be created: " + e.what() + ".";
    }
    // Creating a file is the real test: permission bits alone would not show a read-only file
    // system. mkstemp writes the name it chose over the X's in probe, so the unlink below removes
    // that very file.
    std::string probe = path + ".webvorlan-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return "The archive root " + path + " cannot be written: " + ErrorText(errno) + ".";
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::string CheckProxy(const std::string& proxy) {
    if (proxy.empty()) return {};
    const QString text = ToQ(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy);
    const QUrl u(text, QUrl::StrictMode);
    // A single "/" after the host is let through, as people often type it, but a longer path, a
    // query or a fragment means this is a page's address and not a proxy's. The host is tried
    // last, as the engine would read it.
    if (!u.isValid() || u.scheme() != "http" || u.host().isEmpty() ||
        (!u.path().isEmpty() && u.path() != "/") || u.hasQuery() || u.hasFragment() ||
        !EngineTakesHost(FromQ(u.host())))
        return "The proxy must be an address like http://127.0.0.1:3128.";
    return {};
}

// Looks without creating anything, so a refused export leaves the disk as it was.
std::string CheckExportFolder(const std::string& typed, bool force) {
    if (typed.empty()) return "The export folder is empty: --export takes a folder.";
    const std::string path = ExpandHome(typed);
    const std::string named = path.substr(0, path.size() - 1);
    // the nearest that is there: a file, in its place or on the way, is no folder
    for (std::string at = named; !at.empty(); at.erase(at.rfind('/'))) {
        // Climbs from the folder towards the root until something exists. For /a/b/c with only /a
        // there, /a/b/c and /a/b are passed over, and /a decides: a folder ends the search well, a
        // file means the rest can never be made.
        if (!PathExists(at)) continue;
        if (IsFolder(at)) break;
        if (at == named) return "The export folder " + named + " is a file, not a folder.";
        return "The export folder " + path + " cannot be made: " + at + " is a file, not a folder.";
    }
    // A missing folder has no files to overwrite, so force matters only for one that is there.
    if (force || !IsFolder(named)) return {};
    try {
        if (ListFolder(named).empty()) return {};
    } catch (const FileError& e) {
        return "The export folder " + path + " cannot be read: " + e.what() + ".";
    }
    return "The export folder " + path +
           " is not empty. Give --force to write the export into it all the same (files of "
           "the same name are replaced), or name a new folder.";
}

std::string ExpandHome(std::string path) {
    // "~/ARC" becomes the home folder followed by "/ARC".
    if (!path.empty() && path[0] == '~') path = HomeFolder() + path.substr(1);
    // The engine saves a relative folder into its own download folder.
    if (!path.empty() && path[0] != '/') {
        // Taking the error code keeps current_path from throwing. When the working folder cannot
        // be told, the path stays relative.
        std::error_code ec;
        const std::string cwd = std::filesystem::current_path(ec).string();
        // The working folder may be "/" itself, which already ends with the slash.
        if (!ec) path = cwd + (cwd.back() == '/' ? "" : "/") + path;
    }
    // An empty path comes out as "/", the whole disk, which is why the folder checks refuse empty
    // text before they call this.
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

}  // namespace vorlan
