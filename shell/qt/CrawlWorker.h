// A crawl's worker: engine pages archiving the addresses its crawl hands
// it, and telling what each page leads to.
#pragma once

#include <string>

#include "shell/qt/Engine.h"

namespace vorlan {

struct WorkerOptions {
    bool refresh = false;
    std::string proxy;
};

// A worker: archives each address read from standard input (one a line;
// after kWorkerAgain, saved even when it is archived already), without a
// window, and writes for each the addresses its page leads to ("link\t..." lines)
// and then "done\t1\tLINE" or "done\t0\tLINE", LINE as RunHeadless prints
// it after the address. With refresh, an archived page is saved again when
// the server says it changed since its offline copy was written; the older
// copy stays as it is until a whole new one replaces it.
// Runs the event loop until the input has ended.
int RunCrawlWorker(const AppOptions& program, const WorkerOptions& options);

}  // namespace vorlan
