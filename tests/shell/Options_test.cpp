// The command line read into its typed options, one row per argument list,
// and the settings' checks it shares with the Settings dialog.
#include "shell/qt/Options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/files/Module1.h"
#include "tests/support/TempDir.h"

namespace vorlan {

// GoogleTest calls this to show a ProgramOptions when a comparison of two fails. The call is found
// by argument-dependent lookup, which searches the namespace of ProgramOptions itself and not an
// unnamed one inside it. So the function has to stay here, above the unnamed namespace that holds
// the tests.
void PrintTo(const ProgramOptions& o, std::ostream* os) {
    // An option left out prints as a bare dash, one given with an empty value as two quote marks.
    // A failed row can then tell --proxy= from no --proxy, which the parser keeps apart.
    auto text = [](const std::optional<std::string>& s) { return s ? '"' + *s + '"' : "-"; };
    // Joins the entries with single spaces inside brackets: "a" and "b" give [a b], an empty list
    // gives []. The separator is left out while nothing has been written yet.
    auto list = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
        return "[" + out + "]";
    };
    *os << "mode " << static_cast<int>(o.mode) << " home " << text(o.home) << " root "
        << text(o.archiveRoot) << " proxy " << text(o.proxy) << " addresses " << list(o.addresses)
        << " words \"" << o.words << "\" folders " << list(o.folders) << " export "
        << text(o.exportFolder) << " warc " << text(o.exportWarc) << " wacz " << text(o.exportWacz)
        << " force " << o.force << " depth " << o.depth << " jobs "
        << (o.jobs ? std::to_string(*o.jobs) : "-") << " max " << o.maxPages << " wait "
        << o.waitSeconds << " robots " << o.ignoreRobots << " refresh " << o.refresh << " verbose "
        << o.verbose << " private " << o.privateRun << " store " << text(o.workerStore)
        << " catalogue wait " << (o.catalogueWaitMs ? std::to_string(*o.catalogueWaitMs) : "-")
        << " request timeout "
        << (o.requestTimeoutSeconds ? std::to_string(*o.requestTimeoutSeconds) : "-")
        << " page size " << (o.pageSizeLimitMB ? std::to_string(*o.pageSizeLimitMB) : "-")
        << " waits " << o.waits.storeMs << " " << o.waits.saveLockMs << " " << o.waits.pageMs << " "
        << o.waits.engineSaveMs << " " << o.waits.loadBeginMs;
}

namespace {

namespace fs = std::filesystem;
using Outcome = ParsedOptions::Outcome;

// Puts the program's name in front, as in argv, so a row lists only what is typed after it. The
// parser passes over that first entry: with no further arguments the result is a plain run, while
// a stray word would be refused as an address without --archive.
ParsedOptions Parse(const std::vector<std::string>& args) {
    QStringList arguments = {"webvorlan"};
    for (const std::string& a : args) arguments << QString::fromStdString(a);
    return ParseOptions(arguments);
}

// These tests read and check the address as text and load nothing from it. It is a std::string so
// that it can stand in the argument lists and be assigned to the expected addresses.
const std::string kUrl = "http://127.0.0.1/";

// The options with what a case changes.
ProgramOptions Given(void (*change)(ProgramOptions&)) {
    // Starts from the defaults and lets the row change what its arguments should change. Since the
    // whole struct is compared, a row also proves that its arguments left the other fields at
    // their defaults. The parameter is a plain function pointer, so a row's lambda cannot capture
    // anything.
    ProgramOptions o;
    change(o);
    return o;
}

// One accepted command line. The name labels a failure, the arguments leave out the program's
// name, and the options are the complete expected result, not just the fields of interest.
struct Taken {
    const char* name;
    std::vector<std::string> args;
    ProgramOptions options;
};

// Compares whole option sets, so an option that wrongly touches a second field fails its row as
// surely as one that misses its own. Parsing is tested alone here: the folders named need not
// exist, because CheckOptions is not called.
TEST(ParseOptions, EachOptionFillsItsField) {
    const Taken cases[] = {
        {"NothingIsTheWindow", {}, {}},
        {"Settings",
         {"--home", "www.news.test/", "--archive-root", "/srv/ARC", "--proxy", "127.0.0.1:3128"},
         Given([](ProgramOptions& o) {
             o.home = "www.news.test/";
             o.archiveRoot = "/srv/ARC";
             o.proxy = "127.0.0.1:3128";
         })},
        {"AnEmptyValueIsGiven", {"--proxy="}, Given([](ProgramOptions& o) { o.proxy = ""; })},
        {"VerbosePrivateAndTheCataloguesWait",
         {"--verbose", "--private", "--catalogue-wait", "100"},
         Given([](ProgramOptions& o) {
             o.verbose = true;
             o.privateRun = true;
             o.catalogueWaitMs = 100;
         })},
        {"TheCrawlsWaitsAndThePageSizeLimit",
         {"--archive", "--follow", "1", "--request-timeout", "2.5", "--max-page-size", "64", kUrl},
         Given([](ProgramOptions& o) {
             // --follow turns the --archive run into a crawl, whatever the depth. Without it and
             // the other crawl options, --archive stays in Archive mode.
             o.mode = RunMode::Crawl;
             o.depth = 1;
             // The timeout takes a fraction of a second, unlike the page size limit below, which
             // has to be a whole number of megabytes.
             o.requestTimeoutSeconds = 2.5;
             o.pageSizeLimitMB = 64;
             o.addresses = {"http://127.0.0.1/"};
         })},
        {"ANoughtCatalogueWait", {"--catalogue-wait", "0"}, Given([](ProgramOptions& o) {
             // The wait is optional, so 0 is a value given and not the same as no wait given. A
             // parser that treated nought as absent would fail here.
             o.catalogueWaitMs = 0;
         })},
        {"TheWaitsForWhatOthersHold",
         {"--store-wait", "50", "--save-lock-wait", "0", "--page-wait", "2000",
          "--engine-save-wait", "1500", "--load-begin-wait", "700"},
         Given([](ProgramOptions& o) {
             o.waits.storeMs = 50;
             // Nought is accepted for this wait too, while -1 is refused further down. The five
             // waits have different values here, so two fields swapped in the parser would show.
             o.waits.saveLockMs = 0;
             o.waits.pageMs = 2000;
             o.waits.engineSaveMs = 1500;
             o.waits.loadBeginMs = 700;
         })},
        {"AWaitLeftOutKeepsItsOwn",
         {"--archive", "--page-wait", "300", kUrl},
         Given([](ProgramOptions& o) {
             o.mode = RunMode::Archive;
             o.addresses = {kUrl};
             // One wait is given and the other four keep their defaults, so the parser must set
             // them one by one and not replace the group. The mode stays Archive: a wait of this
             // kind does not make a run a crawl.
             o.waits.pageMs = 300;
         })},
        {"Archive", {"--archive", kUrl, "http://127.0.0.1/b.html"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Archive;
             // Several addresses do not make a crawl either. They are kept in the order given.
             o.addresses = {kUrl, "http://127.0.0.1/b.html"};
         })},
        {"OptionsAfterTheAddresses",
         {"--archive", kUrl, "--proxy", "http://127.0.0.1:8080", "--verbose"},
         Given([](ProgramOptions& o) {
             o.mode = RunMode::Archive;
             // Options are still recognised after the first address. Here the address comes first,
             // yet --proxy and --verbose land in their fields and not among the addresses.
             o.proxy = "http://127.0.0.1:8080";
             o.addresses = {kUrl};
             o.verbose = true;
         })},
        {"Follow", {"--archive", "--follow", "2", kUrl}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Crawl;
             o.addresses = {kUrl};
             o.depth = 2;
         })},
        {"FollowNoughtIsACrawl", {"--archive", "--follow", "0", kUrl}, Given([](ProgramOptions& o) {
             // Depth 0 still selects the crawl, so the mode depends on --follow being given and
             // not on its number. The row leaves depth alone, which means 0 must also be the
             // default.
             o.mode = RunMode::Crawl;
             o.addresses = {kUrl};
         })},
        {"EveryCrawlOption",
         {"--archive", "--follow", "1", "--jobs", "3", "--max-pages", "10", "--wait", "1.5",
          "--ignore-robots", "--refresh", "--private", kUrl},
         Given([](ProgramOptions& o) {
             // Shows that the crawl's options can be combined, with --ignore-robots accepted
             // because both --archive and --follow are there. --private is not one of the crawl's
             // own options: the second settings row takes it with no mode at all.
             o.mode = RunMode::Crawl;
             o.addresses = {kUrl};
             o.depth = 1;
             o.jobs = 3;
             o.maxPages = 10;
             o.waitSeconds = 1.5;
             o.ignoreRobots = true;
             o.refresh = true;
             o.privateRun = true;
         })},
        {"RefreshAloneIsACrawl", {"--archive", "--refresh", kUrl}, Given([](ProgramOptions& o) {
             // --refresh is enough to choose the crawl, and the depth stays at its default. With
             // --follow left out, the run covers the addresses given.
             o.mode = RunMode::Crawl;
             o.addresses = {kUrl};
             o.refresh = true;
         })},
        {"TheWaitsBounds", {"--archive", "--wait", "3600", kUrl}, Given([](ProgramOptions& o) {
             // --wait chooses the crawl by itself as well. The upper bound belongs to the range:
             // 3600 is taken here, and 3600.5 is refused in the next test.
             o.mode = RunMode::Crawl;
             o.addresses = {kUrl};
             o.waitSeconds = 3600;
         })},
        {"AWorkerAsTheCrawlStartsIt",
         {"--archive-worker", "--worker-store", "/w/registry.sqlite3", "--archive-root", "/a/",
          "--proxy", "", "--home", "about:blank", "--refresh", "--verbose", "--private"},
         Given([](ProgramOptions& o) {
             // In worker mode --refresh needs no --archive beside it, whereas with --search it is
             // refused. The crawl can therefore hand the option on to its workers as it stands.
             o.mode = RunMode::Worker;
             o.home = "about:blank";
             o.archiveRoot = "/a/";
             // The empty proxy must arrive as a value given, meaning no proxy. Were it read as
             // absent, the worker could not tell the crawl's choice from no choice.
             o.proxy = "";
             o.refresh = true;
             o.verbose = true;
             o.privateRun = true;
             o.workerStore = "/w/registry.sqlite3";
         })},
        {"AWorkerTakesTheWaitsTheCrawlPassesOn",
         {"--archive-worker", "--worker-store", "s", "--store-wait", "1", "--save-lock-wait", "2",
          "--page-wait", "3", "--engine-save-wait", "4", "--load-begin-wait", "5"},
         Given([](ProgramOptions& o) {
             o.mode = RunMode::Worker;
             o.workerStore = "s";
             // Filled by position: store, save lock, page, engine save, load begin. A wait added
             // or moved in the struct changes what these numbers mean. They differ from one
             // another so that a mix-up shows.
             o.waits = {1, 2, 3, 4, 5};
         })},
        // its addresses come on standard input
        {"AWorkerTakesNoAddresses",
         {"--archive-worker", "--worker-store", "s", kUrl},
         Given([](ProgramOptions& o) {
             // The address on the command line is dropped without a refusal, and the expected list
             // stays empty.
             o.mode = RunMode::Worker;
             o.workerStore = "s";
         })},
        {"AWorkerWithArchive",
         {"--archive-worker", "--worker-store", "s", "--archive"},
         Given([](ProgramOptions& o) {
             // The worker mode wins over a plain --archive, which also loses its demand for an
             // address. With --follow added it no longer does: the refusals below have that case
             // asking for an address.
             o.mode = RunMode::Worker;
             o.workerStore = "s";
         })},
        {"Search", {"--search", "harbour", "\"old bridge\""}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Search;
             // The words are joined by single spaces and quote marks inside an argument are kept,
             // so harbour and "old bridge" reach the search as one word and one phrase.
             o.words = "harbour \"old bridge\"";
         })},
        {"SearchWithALimit", {"--search", "harbour", "--limit", "7"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Search;
             o.words = "harbour";
             o.searchLimit = 7;
         })},
        {"TheEndOfTheOptionsMakesAWord",
         {"--search", "--", "-word", "--verbose"},
         Given([](ProgramOptions& o) {
             o.mode = RunMode::Search;
             // After the double dash even a known option is a word: --verbose ends up in the
             // search text and the verbose field stays false.
             o.words = "-word --verbose";
         })},
        {"TheEndOfTheOptionsMakesAnAddress",
         {"--archive", "--", "-x"},
         Given([](ProgramOptions& o) {
             o.mode = RunMode::Archive;
             // The same rule for addresses: -x would otherwise be read as an option. Parsing does
             // not judge whether it is a usable address.
             o.addresses = {"-x"};
         })},
        {"Reindex", {"--reindex", "--archive-root", "R"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Reindex;
             // The relative root is kept as typed. Making it absolute is not the parser's work.
             o.archiveRoot = "R";
         })},
        {"CopyTree", {"--copy-tree", "/a/S", "/a", "/b/S", "/b"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::CopyTree;
             // The four folders keep the order given, as their position is all that tells them
             // apart. Three or five are refused below.
             o.folders = {"/a/S", "/a", "/b/S", "/b"};
         })},
        {"ExportFolder", {"--export", "~/OUT"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Export;
             // The tilde comes through unexpanded. It reaches the program like this when the shell
             // has not replaced it, for instance because it was quoted.
             o.exportFolder = "~/OUT";
         })},
        {"ExportWarc", {"--export-warc", "a.warc"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Export;
             o.exportWarc = "a.warc";
         })},
        {"ExportWacz", {"--export-wacz", "a.wacz"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Export;
             o.exportWacz = "a.wacz";
         })},
        {"AllExportsAreOneMode",
         {"--export-wacz", "a.wacz", "--export", "OUT"},
         Given([](ProgramOptions& o) {
             o.mode = RunMode::Export;
             o.exportFolder = "OUT";
             // The kinds of export share one mode and each has its own field, so one run can write
             // several. Code that handles Export has to look at each field and not stop at the
             // first one set.
             o.exportWacz = "a.wacz";
         })},
        {"BothExportsAreOneMode",
         {"--export", "OUT", "--export-warc", "a.warc"},
         Given([](ProgramOptions& o) {
             o.mode = RunMode::Export;
             o.exportFolder = "OUT";
             o.exportWarc = "a.warc";
         })},
        {"ExportWithForce", {"--force", "--export", "OUT"}, Given([](ProgramOptions& o) {
             o.mode = RunMode::Export;
             o.exportFolder = "OUT";
             // --force may stand before the --export it belongs to, so the pairing can only be
             // judged once the whole line is read.
             o.force = true;
         })},
        {"AStoreWithoutAWorkerIsUnused", {"--worker-store", "s"}, {}},
    };
    // The last row expects plain defaults: a --worker-store without --archive-worker is accepted,
    // but its value is not kept.
    for (const Taken& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedOptions r = Parse(c.args);
        // EXPECT and not ASSERT, so one failing row does not hide the rows after it. The refusal
        // is added to the message because it says why a line was turned down.
        EXPECT_EQ(r.outcome, Outcome::Run) << r.refusal;
        EXPECT_EQ(r.refusal, "");
        // Uses the equality of ProgramOptions. On a mismatch the PrintTo above writes both sides.
        EXPECT_EQ(r.options, c.options);
    }
}

// One refused command line with the exact text shown to the user. It has no name, as the arguments
// themselves identify the row.
struct Refused {
    std::vector<std::string> args;
    const char* refusal;
};

// Each row has one expected text even where two things are wrong, so the rows also fix the order
// of the checks. Moving a check in the parser can change which refusal the user sees.
TEST(ParseOptions, RefusesWhatTheCommandLineCannotMean) {
    // One text serves whichever two modes meet. It names just --export, but --export-warc with
    // --reindex earns it too, and it comes before any complaint about a missing address.
    const char* oneAtATime =
        "--archive, --search, --reindex, --copy-tree and --export go one at a time";
    auto withArchive = [](const char* option) {
        static std::vector<std::string> said;  // the texts live as long as the table
        said.push_back(std::string(option) + " goes with --archive");
        return said.back().c_str();
    };
    // This text is expected when --ignore-robots stands alone or when --archive is there without
    // --follow. With --follow but no --archive, the refusal for --follow is the one given.
    const char* withFollow = "--ignore-robots goes with --archive --follow N";
    // The number rows sit at the edges of each range. 99999999999 does not fit 32 bits and must be
    // refused, not wrapped into some smaller count. The words inf and nan can be read as
    // floating-point values, so a successful conversion is not enough: nan is neither below 0 nor
    // above 3600, and a check that looked only for those two cases would let it through.
    const Refused cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"--follow"}, "Missing value after '--follow'."},
        {{"--archive", "--search", "x"}, oneAtATime},
        {{"--reindex", "--copy-tree", "a", "b", "c", "d"}, oneAtATime},
        {{"--export", "d", "--search", "x"}, oneAtATime},
        {{"--export-warc", "f", "--reindex"}, oneAtATime},
        {{"--copy-tree", "a", "b", "c"}, "--copy-tree takes four folders"},
        {{"--copy-tree", "a", "b", "c", "d", "e"}, "--copy-tree takes four folders"},
        {{"--follow", "1", kUrl}, withArchive("--follow")},
        {{"--jobs", "2"}, withArchive("--jobs")},
        {{"--max-pages", "3"}, withArchive("--max-pages")},
        {{"--wait", "1"}, withArchive("--wait")},
        {{"--refresh", "--search", "x"}, withArchive("--refresh")},
        {{"--jobs", "2", "--search", "x"}, withArchive("--jobs")},
        {{"--ignore-robots"}, withFollow},
        {{"--ignore-robots", "--follow", "1", kUrl}, withArchive("--follow")},
        // robots.txt keeps out only what the crawl finds, never an address given
        {{"--archive", "--ignore-robots", kUrl}, withFollow},
        {{"--archive", "--jobs", "2", "--ignore-robots", kUrl}, withFollow},
        // the combination is said before a malformed number
        {{"--follow", "x"}, withArchive("--follow")},
        {{"--archive", "--follow", "x", kUrl}, "--follow takes a depth: 0, 1, 2..."},
        {{"--archive", "--follow", "-1", kUrl}, "--follow takes a depth: 0, 1, 2..."},
        {{"--archive", "--follow", "1.5", kUrl}, "--follow takes a depth: 0, 1, 2..."},
        {{"--archive", "--jobs", "0", kUrl}, "--jobs takes a number from 1"},
        {{"--archive", "--jobs", "two", kUrl}, "--jobs takes a number from 1"},
        {{"--archive", "--jobs", "99999999999", kUrl}, "--jobs takes a number from 1"},
        {{"--archive", "--max-pages", "0", kUrl}, "--max-pages takes a number from 1"},
        {{"--archive", "--max-pages", "-1", kUrl}, "--max-pages takes a number from 1"},
        {{"--archive", "--wait", "forever", kUrl}, "--wait takes seconds, from 0 to 3600"},
        {{"--archive", "--wait", "-1", kUrl}, "--wait takes seconds, from 0 to 3600"},
        {{"--archive", "--wait", "3600.5", kUrl}, "--wait takes seconds, from 0 to 3600"},
        {{"--archive", "--wait", "inf", kUrl}, "--wait takes seconds, from 0 to 3600"},
        {{"--archive", "--wait", "nan", kUrl}, "--wait takes seconds, from 0 to 3600"},
        {{"--request-timeout", "5"}, withArchive("--request-timeout")},
        {{"--max-page-size", "5", "--search", "x"}, "--max-page-size goes with --archive"},
        {{"--archive", "--request-timeout", "0", kUrl},
         "--request-timeout takes seconds, more than 0 and at most 3600"},
        {{"--archive", "--request-timeout", "nan", kUrl},
         "--request-timeout takes seconds, more than 0 and at most 3600"},
        {{"--archive", "--max-page-size", "0", kUrl},
         "--max-page-size takes megabytes, a whole number from 1"},
        {{"--archive", "--max-page-size", "1.5", kUrl},
         "--max-page-size takes megabytes, a whole number from 1"},
        {{"--catalogue-wait", "x"}, "--catalogue-wait takes milliseconds"},
        {{"--catalogue-wait", "-1", "--search", "a"}, "--catalogue-wait takes milliseconds"},
        {{"--store-wait", "x"}, "--store-wait takes milliseconds"},
        {{"--save-lock-wait", "-1"}, "--save-lock-wait takes milliseconds"},
        {{"--archive", "--page-wait", "1.5", kUrl}, "--page-wait takes milliseconds"},
        {{"--engine-save-wait", "99999999999"}, "--engine-save-wait takes milliseconds"},
        {{"--engine-save-wait", ""}, "--engine-save-wait takes milliseconds"},
        {{"--load-begin-wait", "soon"}, "--load-begin-wait takes milliseconds"},
        {{"--page-wait"}, "Missing value after '--page-wait'."},
        {{"--search"}, "--search needs words"},
        {{"--search", "--", ""}, "--search needs words"},
        {{"--search", "x", "--limit", "0"}, "--limit takes a number from 1"},
        {{"--search", "x", "--limit", "many"}, "--limit takes a number from 1"},
        {{"--limit", "5"}, "--limit goes with --search"},
        {{"--reindex", "--limit", "5"}, "--limit goes with --search"},
        {{"--export", "d", kUrl}, "--export takes no addresses"},
        {{"--force"}, "--force goes with --export DIR"},
        {{"--force", "--search", "x"}, "--force goes with --export DIR"},
        {{"--force", "--export-warc", "a.warc"}, "--force goes with --export DIR"},
        {{"--reindex", kUrl}, "--reindex takes no addresses"},
        {{"--archive-worker"}, "a worker needs its store"},
        {{"--archive-worker", "--follow", "x"}, "--follow takes a depth: 0, 1, 2..."},
        {{"--archive"}, "--archive needs at least one address"},
        {{"--archive", "--follow", "1"}, "--archive needs at least one address"},
        {{"--archive", "--follow", "1", "--archive-worker", "--worker-store", "s"},
         "--archive needs at least one address"},
        {{kUrl}, "addresses go with --archive"},
        {{"--", "--archive"}, "addresses go with --archive"},
    };
    for (const Refused& c : cases) {
        // The arguments, joined by spaces, label the row in a failure. An empty argument shows
        // only as an extra space.
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ParsedOptions r = Parse(c.args);
        EXPECT_EQ(r.outcome, Outcome::Refused);
        // The whole text is compared, so changing the wording of a refusal in the parser means
        // changing it here.
        EXPECT_EQ(r.refusal, c.refusal);
    }
}

// Help and version are outcomes of their own, neither a run nor a refusal.
TEST(ParseOptions, HelpAndVersion) {
    for (const char* asked : {"--help", "-h"}) {
        // --archive without an address would be refused, so this also shows that a request for
        // help is answered before the rest of the line is judged.
        const ParsedOptions r = Parse({"--archive", asked});
        EXPECT_EQ(r.outcome, Outcome::Help) << asked;
    }
    EXPECT_EQ(Parse({"--version"}).outcome, Outcome::Version);
    // the help text after a refusal is the same one
    const ParsedOptions r = Parse({"--bogus"});
    // The help text is filled in on a refusal as well, so the caller can print it below the
    // message without parsing again.
    EXPECT_EQ(r.help, Parse({"--help"}).help);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the help begins with the usage line. It returns 0 if so and npos otherwise.
    EXPECT_EQ(r.help.rfind("Usage: webvorlan [options] URL...\n", 0), 0u) << r.help;
    // The space after --archive matters: without it the entry would be satisfied by
    // --archive-root. The value names, such as <DIR>, likewise tell --export from --export-warc.
    for (const char* shown : {"--home <ADDRESS>",
                              "--archive-root <DIR>",
                              "--proxy <URL>",
                              "--archive ",
                              "--follow <N>",
                              "--jobs <N>",
                              "--max-pages <N>",
                              "--wait <SECONDS>",
                              "--ignore-robots",
                              "--refresh",
                              "--search",
                              "--reindex",
                              "--copy-tree",
                              "--export <DIR>",
                              "--export-warc <FILE>",
                              "--export-wacz <FILE>",
                              "--verbose",
                              "--private",
                              "--version",
                              "--force",
                              "--limit <N>",
                              "URL...",
                              "After -- nothing is an option"})
        EXPECT_NE(r.help.find(shown), std::string::npos) << shown;
    // These options are accepted by the parser but must not appear in the help. They are listed
    // without their dashes, so a mention in the running text would be caught as well.
    for (const char* hidden :
         {"archive-worker", "worker-store", "catalogue-wait", "store-wait", "save-lock-wait",
          "page-wait", "engine-save-wait", "load-begin-wait"})
        EXPECT_EQ(r.help.find(hidden), std::string::npos) << hidden;
}

// One command line that parses, and what CheckOptions should say about it.
struct Checked {
    const char* name;
    std::vector<std::string> args;  // "@" is the test's folder
    // Empty means the options pass. A text ending in a space is only the beginning of the message,
    // with the system's reason to follow. The @ is replaced here as in the arguments.
    std::string refusal;
};

// The rows run in order in one shared folder, so what one row creates is there for the next. They
// also fix the order of the checks: home, then proxy, then archive root.
TEST(CheckOptions, TheSettingsDialogsChecksOnTheCommandLine) {
    test::TempDir t;
    // A plain file standing where a folder is expected, for both the root and the export rows.
    test::PutFile(t / "a-file", "x");
    fs::create_directories(t / "locked");
    fs::create_directories(t / "empty");
    // This makes the export folder not empty. The file is looked for again at the end, after the
    // row that forces an export into the same folder.
    test::PutFile(t / "full/mine.txt", "the reader's own");
    // The locked rows depend on a refused write. For root the write succeeds, so those rows expect
    // no message then.
    const bool rootUser = ::geteuid() == 0;  // root writes anywhere
    // A proxy may be a bare host and port or an http address with at most a closing slash. Another
    // scheme, a path, a query or a port above 65535 gets this text.
    const std::string proxy = "The proxy must be an address like http://127.0.0.1:3128.";
    // Exactly one address is wanted: an empty value and two addresses parted by a space get the
    // same text.
    const std::string home = "The home address must be one address, like www.example.com/.";
    // In the host rows a last label that is a number makes the whole host an IPv4 address. A
    // leading 0x means hexadecimal and a leading 0 octal, so 09 fails because 9 is no octal digit.
    // The last number fills the bytes that are left: after one number that is three bytes, at most
    // 16777215, and standing alone it is four, at most 4294967295. One more is refused in both
    // cases. A single closing dot changes nothing.
    const Checked cases[] = {
        {"NothingGiven", {}, ""},
        {"AnAddressAndPort", {"--proxy", "127.0.0.1:3128"}, ""},
        {"AnHttpProxy", {"--proxy", "http://127.0.0.1:3128/"}, ""},
        {"NoProxy", {"--archive", "--proxy", "", kUrl}, ""},
        {"NoProxyAddress", {"--archive", "--proxy", "not a proxy", kUrl}, proxy},
        {"AnotherScheme", {"--proxy", "ftp://127.0.0.1:21"}, proxy},
        {"AProxyWithAPath", {"--proxy", "http://127.0.0.1:3128/path"}, proxy},
        {"AProxyWithAQuery", {"--proxy", "http://127.0.0.1:3128/?q"}, proxy},
        {"APortTooHigh", {"--proxy", "http://127.0.0.1:99999"}, proxy},
        // a host the engine reads as an IPv4 address must be one: it ends
        // at once on a proxy it cannot take
        {"FiveNumbers", {"--proxy", "http://1.2.3.4.5:3128"}, proxy},
        {"ANumberTooLarge", {"--proxy", "http://256.0.0.1:3128"}, proxy},
        {"ANameEndingInANumber", {"--proxy", "http://proxy.123:3128"}, proxy},
        {"ANameEndingInAHexNumber", {"--proxy", "http://proxy.0x1:3128"}, proxy},
        {"ANotOctalNumber", {"--proxy", "http://10.0.0.09:3128"}, proxy},
        {"TheLastNumberTooLarge", {"--proxy", "http://10.16777216:3128"}, proxy},
        {"OneNumberTooLarge", {"--proxy", "http://4294967296:3128"}, proxy},
        {"ANumberEndedByADot", {"--proxy", "http://proxy.1.:3128"}, proxy},
        {"AnIPv6Zone", {"--proxy", "http://[fe80::1%25eth0]:3128"}, proxy},
        {"AnAddressEndedByADot", {"--proxy", "http://127.0.0.1.:3128"}, ""},
        {"AShortAddress", {"--proxy", "http://127.1:3128"}, ""},
        {"OneNumber", {"--proxy", "http://4294967295:3128"}, ""},
        {"HexAndOctalParts", {"--proxy", "http://0x7f.0.0.01:3128"}, ""},
        {"TheLastNumberAtItsMost", {"--proxy", "http://10.16777215:3128"}, ""},
        {"AnIPv6Address", {"--proxy", "http://[::1]:3128"}, ""},
        {"ANameWithNumbers", {"--proxy", "http://proxy2.example.test:3128"}, ""},
        {"ANameEndingInLetters", {"--proxy", "http://1.2.3.4.a:3128"}, ""},
        {"ANameOfOneLabel", {"--proxy", "http://squid:3128"}, ""},
        {"EveryModeChecksTheProxy", {"--search", "x", "--proxy", "not a proxy"}, proxy},
        {"AHome", {"--home", "http://www.news.test/start.html"}, ""},
        {"AWorkersHome", {"--archive-worker", "--worker-store", "s", "--home", "about:blank"}, ""},
        {"AnEmptyHome", {"--home", ""}, home},
        {"TwoHomes", {"--home", "www.a.test/ www.b.test/"}, home},
        {"TheHomeIsSaidFirst", {"--home", "", "--proxy", "not a proxy"}, home},
        {"TheProxyBeforeTheRoot", {"--proxy", "not a proxy", "--archive-root", "@a-file"}, proxy},
        {"AnEmptyRoot", {"--archive", "--archive-root", "", kUrl}, "The archive root is empty."},
        {"AnEmptyRootToSearch",
         {"--search", "x", "--archive-root", ""},
         "The archive root is empty."},
        {"AnEmptyRootForAWorker",
         {"--archive-worker", "--worker-store", "s", "--archive-root", ""},
         "The archive root is empty."},
        {"AFileAsTheRoot",
         {"--archive-root", "@a-file"},
         "The archive root @a-file/ is not a folder."},
        {"AFileAsTheCrawlsRoot",
         {"--archive", "--follow", "1", "--archive-root", "@a-file", kUrl},
         "The archive root @a-file/ is not a folder."},
        // the export says so in its own words
        {"AFileAsTheRootToExport", {"--export", "@out", "--archive-root", "@a-file"}, ""},
        {"ALockedRoot",
         {"--archive", "--archive-root", "@locked/ARC", kUrl},
         rootUser ? "" : "The archive root @locked/ARC/ cannot be created: "},
        {"ALockedRootWritten",
         {"--archive-root", "@locked"},
         rootUser ? "" : "The archive root @locked/ cannot be written: Permission denied."},
        {"ALockedRootToSearch", {"--search", "x", "--archive-root", "@locked"}, ""},
        {"ARootMade", {"--archive", "--archive-root", "@new/ARC", kUrl}, ""},
        // what an export is written into: never mixed with other files unasked
        {"AnExportMade", {"--export", "@new/OUT"}, ""},
        {"AnExportIntoAnEmptyFolder", {"--export", "@empty"}, ""},
        {"AnExportIntoAFolderThatHoldsFiles",
         {"--export", "@full"},
         "The export folder @full/ is not empty. Give --force to write the export into it all "
         "the same (files of the same name are replaced), or name a new folder."},
        {"AnExportForcedIntoAFolderThatHoldsFiles", {"--export", "@full", "--force"}, ""},
        {"AnExportOntoAFile",
         {"--export", "@a-file", "--force"},
         "The export folder @a-file is a file, not a folder."},
        {"AnExportOntoAFileNamedAsAFolder",
         {"--export", "@a-file/"},
         "The export folder @a-file is a file, not a folder."},
        {"AnExportBelowAFile",
         {"--export", "@a-file/x/OUT"},
         "The export folder @a-file/x/OUT/ cannot be made: @a-file is a file, not a folder."},
        {"AnExportWithoutAFolder",
         {"--export", ""},
         "The export folder is empty: --export takes a folder."},
    };
    // Read and enter but not write: the folder is found and can be listed, yet nothing can be made
    // in it. That is why saving into it is refused while the search row accepts it as its root.
    fs::permissions(t / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Used on the arguments and on the expected text, so both name the same real path. Nothing is
    // put between the path and what follows, so path() has to bring its own closing slash for
    // @a-file to become a file in the folder. The row itself is left alone, as the string is taken
    // by value.
    auto inFolder = [&t](std::string s) {
        for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at))
            s.replace(at, 1, t.path());
        return s;
    };
    for (const Checked& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(inFolder(a));
        const ParsedOptions r = Parse(args);
        // ASSERT here, because the options of a refused line are not worth checking. Each row has
        // to parse first; what is tested is the second stage.
        ASSERT_EQ(r.outcome, Outcome::Run) << r.refusal;
        // This call does more than look: for a run that saves, it creates the missing archive
        // root.
        const std::string why = CheckOptions(r.options);
        // The system's reason is left open where the text ends in a space, as after "cannot be
        // created: ". The row for the locked root itself spells its reason out and is compared
        // whole.
        const std::string expected = inFolder(c.refusal);
        // the system's own reason follows where it is its to say
        if (expected.size() && expected.back() == ' ')
            EXPECT_EQ(why.substr(0, expected.size()), expected) << why;
        else
            EXPECT_EQ(why, expected);
    }
    // Gives the owner back the write permission that the rows needed gone.
    fs::permissions(t / "locked", fs::perms::owner_all);
    // a run that saves makes its root, the dialog's way, and leaves nothing else there
    EXPECT_TRUE(IsFolder(t / "new/ARC"));
    // The check finds out whether the root can be written, and an empty listing shows that it
    // leaves no trace of that behind.
    EXPECT_EQ(test::Names(t / "new/ARC"), std::set<std::string>{});
    // one that reads does not
    EXPECT_FALSE(fs::exists(t / "out"));
    // nor does the check of an export's folder
    EXPECT_FALSE(fs::exists(t / "new/OUT"));
    // Even with --force the check neither adds nor removes anything. Replacing files is left to
    // the export itself.
    EXPECT_EQ(test::Names(t / "full"), std::set<std::string>{"mine.txt"});
}

// A root that does not exist is no error for these modes, and checking must not create it. A
// mistyped root then does not leave an empty folder behind. The saving run in the test above is
// the opposite case.
TEST(CheckOptions, ReadingModesMakeNoRoot) {
    test::TempDir t;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--search", "x"},
                                               {"--reindex"},
                                               {"--export", t / "out"},
                                               {"--archive-worker", "--worker-store", "s"}}) {
        std::vector<std::string> given = args;
        // The root is added at the end, behind the search word and the export folder, where
        // options are still recognised.
        given.insert(given.end(), {"--archive-root", t / "none"});
        const ParsedOptions r = Parse(given);
        ASSERT_EQ(r.outcome, Outcome::Run) << args[0] << ": " << r.refusal;
        EXPECT_EQ(CheckOptions(r.options), "") << args[0];
        // Looked at after each mode, while the folder is still expected to be missing, so a
        // failure names the mode that made it.
        EXPECT_FALSE(fs::exists(t / "none")) << args[0];
    }
}

// For a proxy that comes from the saved settings and not from the command line. The message wraps
// the sentence used for --proxy, quotes the stored value and says where to change it, since the
// user has typed nothing wrong in this run. An empty setting means no proxy and passes.
TEST(CheckStoredProxy, NamesTheSetting) {
    EXPECT_EQ(CheckStoredProxy(""), "");
    EXPECT_EQ(CheckStoredProxy("http://127.0.0.1:3128"), "");
    EXPECT_EQ(CheckStoredProxy("not a proxy"),
              "The Proxy setting \"not a proxy\" cannot be used. The proxy must be an address "
              "like http://127.0.0.1:3128. Give one with --proxy URL, or none with --proxy \"\", "
              "and correct the setting in Archive > Settings.");
}

// The result is absolute and ends in exactly one slash, whether or not one was typed. A leading ~
// becomes the home folder and a relative path is put below the current one.
TEST(ExpandHome, MakesAFolderOfTheProgramsOwn) {
    // Asked for at run time, so the test holds for any user. The expected values add the slash
    // themselves, which means the home folder must come without one at its end.
    const std::string home = HomeFolder();
    const std::string cwd = fs::current_path().string();
    const std::pair<std::string, std::string> cases[] = {
        {"~/ARC", home + "/ARC/"},
        {"~/ARC/", home + "/ARC/"},
        {"/srv/ARC", "/srv/ARC/"},
        {"ARC", cwd + "/ARC/"},
        {"../ARC/%HOME%/", cwd + "/../ARC/%HOME%/"},
    };
    // The text is joined and not resolved: with /w as the current folder, the last case gives
    // /w/../ARC/%HOME%/. The .. stays, and %HOME% is an ordinary folder name, not a variable to
    // replace.
    for (const auto& [typed, taken] : cases) EXPECT_EQ(ExpandHome(typed), taken) << typed;
}

}  // namespace
}  // namespace vorlan
