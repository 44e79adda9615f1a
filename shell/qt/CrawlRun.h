// Archiving a site without a window: the crawl hands the pages of its
// frontier to worker processes, each archiving without a window with its
// own engine page, save folder and settings, and gathers what they found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/Waits.h"
#include "shell/qt/Options.h"
#include "shell/qt/RunSettings.h"

namespace vorlan {

struct CrawlOptions {
    std::vector<std::string> addresses;
    int depth = 0;             // --follow N
    int jobs = 1;              // pages archived at once
    std::size_t maxPages = 0;  // 0: no limit
    double waitSeconds = 0;    // between two pages of one worker
    bool ignoreRobots = false;
    bool refresh = false;
    bool verbose = false;
    bool privateRun = false;  // --private, passed on to the workers
    // how long a site's robots.txt, and the check of an address guessed
    // from a site's index, may take
    double robotsTimeoutSeconds = 10, checkTimeoutSeconds = 5;
    std::uint64_t pageSizeLimitMB = 0;  // the workers refuse larger pages; 0: no limit
    std::string archiveRoot, proxy, home;
    std::string program;  // the executable the workers run (webvorlan-browser)
    Waits waits = {};     // passed on to the workers
};

// The number of pages archived at once when --jobs is not given.
int DefaultJobs();

// Prints one line per page as RunHeadless does, a progress line (redrawn on
// a terminal), and a summary; returns 0 when nothing failed, else 1.
// Interrupted (SIGINT, SIGTERM), it ends its workers, prints the summary so
// far and returns 130.
int RunCrawl(const CrawlOptions& options);

// The crawl the command line asks for, in a QCoreApplication of its own,
// its workers run by workerProgram.
int RunCrawlCommand(const ProgramOptions& o, const AppOptions& options,
                    const std::string& workerProgram, int argc, char** argv);

}  // namespace vorlan
