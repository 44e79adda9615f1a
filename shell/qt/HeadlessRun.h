// The headless run: each address of the command line archived without a
// window, one after the other (a crawl is CrawlRun's).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/SaveOutcome.h"
#include "shell/qt/Engine.h"

namespace vorlan {

struct HeadlessOptions {
    std::vector<std::string> addresses;
    bool verbose = false;  // the status lines too
};

// Prints one line per address, "ADDRESS: saved PATH", "ADDRESS: already
// archived PATH" or "ADDRESS: not saved: REASON" (and the status lines with
// verbose), then "archive: ROOT"; returns the exit status: 0 when every
// page was saved or already archived, else 1. Runs the event loop. Ctrl+C or
// SIGTERM gives up the page under way ("not saved: the run was
// interrupted"), says how many were not archived and returns 130.
int RunHeadless(const AppOptions& program, const HeadlessOptions& options);

// The line for one address asked; archived tells whether it counts as
// archived (a page of another site it led to does not). pageWaitMs: how long
// it was waited for, said when there was no outcome. The line of an address
// with a query says so when the query is not in its file's name.
std::string ReportLine(const std::string& asked, const std::optional<SaveOutcome>& outcome,
                       bool* archived, int pageWaitMs = Waits{}.pageMs);

}  // namespace vorlan
