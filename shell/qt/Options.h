// The program's command line as one typed set of options, and the checks of
// the settings it shares with the Settings dialog (home address, archive
// root, proxy): one function each, called by both.
#pragma once

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/Waits.h"

namespace vorlan {

// What one run does; the modes go one at a time.
enum class RunMode {
    Window,    // no mode option
    Archive,   // --archive URL...
    Crawl,     // --archive with --follow, --jobs, --max-pages, --wait, ...
    Worker,    // --archive-worker: a crawl's process, addresses on standard input
    Search,    // --search WORDS...
    Reindex,   // --reindex
    CopyTree,  // --copy-tree START CAPTURE COPYTO MAPTO
    Export,    // --export DIR, --export-warc FILE and/or --export-wacz FILE
};

struct ProgramOptions {
    RunMode mode = RunMode::Window;
    // Each overrides its stored setting for this run.
    std::optional<std::string> home, archiveRoot, proxy;
    std::vector<std::string> addresses;  // Archive, Crawl
    std::string words;                   // Search: the words given, one space apart
    std::optional<int> searchLimit;      // Search: the most pages shown (none: 50)
    std::vector<std::string> folders;    // CopyTree: the four, in their order
    std::optional<std::string> exportFolder, exportWarc, exportWacz;
    bool force = false;  // Export: into a folder that holds files already
    // the crawl's; the worker takes refresh too
    int depth = 0;
    std::optional<int> jobs;   // none: as many as the cores it may use, at most 8
    std::size_t maxPages = 0;  // 0: no limit
    double waitSeconds = 0;
    bool ignoreRobots = false;
    bool refresh = false;
    bool verbose = false;
    bool privateRun = false;
    std::optional<std::string> workerStore;  // a worker's settings store
    std::optional<int> catalogueWaitMs;
    // the crawl's waits for robots.txt and for a guessed address's check
    std::optional<double> requestTimeoutSeconds;
    std::optional<std::uint64_t> pageSizeLimitMB;  // none: the setting's
    // what others hold, waited for as long as given (hidden: the tests shorten them)
    Waits waits;

    bool operator==(const ProgramOptions&) const = default;
};

struct ParsedOptions {
    enum class Outcome { Run, Help, Version, Refused };
    Outcome outcome = Outcome::Run;
    ProgramOptions options;  // Run: what was asked
    std::string refusal;     // Refused: why, a usage error (the help text follows it)
    std::string help;        // the help text, every option but the hidden ones
};

// arguments as main gets them, the program's name first. Refuses what the
// command line cannot mean (an unknown option, a malformed number, two modes,
// an option of one mode with another); the values themselves are
// CheckOptions'.
ParsedOptions ParseOptions(const QStringList& arguments);

// Why the run cannot go on with the home address, proxy or archive root
// given, in the Settings dialog's words; "" when it can. A run that saves
// pages (the window, --archive and the crawl) has its archive root made and
// tried as the dialog does.
std::string CheckOptions(const ProgramOptions& options);
// Why the proxy of the settings store cannot be used, naming the setting; ""
// when it can.
std::string CheckStoredProxy(const std::string& stored);

// The Settings dialog's and the command line's checks: empty when the value
// can be used, else the reason it cannot.
std::string CheckHomeAddress(const std::string& home);
// An archive can be kept at path: it is made when missing, and written to.
std::string CheckArchiveRoot(const std::string& path);
// No proxy, or an http proxy address.
std::string CheckProxy(const std::string& proxy);
// A folder an export can be written to: missing (it is made), empty, or
// holding files when the reader said so (force); never a file.
std::string CheckExportFolder(const std::string& folder, bool force);

// A folder setting as the program takes it: "~" is the home folder, a
// relative folder lies in the working folder, and it ends with "/".
std::string ExpandHome(std::string path);

}  // namespace vorlan
