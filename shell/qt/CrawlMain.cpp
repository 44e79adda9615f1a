// webvorlan-crawl: a crawl's own run, which hands its pages to workers of the
// browser's executable. It loads none of the engine's libraries, whose
// loading and unloading would add to every crawl's start and end.
#include <cstdio>
#include <optional>
#include <string>

#include "shell/qt/ArchiveTools.h"
#include "shell/qt/CrawlRun.h"
#include "shell/qt/Options.h"
#include "shell/qt/RunSettings.h"

int main(int argc, char** argv) {
    const vorlan::ParsedOptions parsed = vorlan::ParseCommandLine(argc, argv);
    const vorlan::ProgramOptions& o = parsed.options;
    if (const std::optional<int> status = vorlan::StartRun(parsed, VORLAN_VERSION)) return *status;
    if (o.mode != vorlan::RunMode::Crawl) {
        std::fputs("webvorlan-crawl: only a crawl runs here; start webvorlan instead\n", stderr);
        return 2;
    }
    const vorlan::AppOptions options = vorlan::AppOptionsOf(o);
    // refused, not run without it: the pages would go out by another road
    if (const std::string why = vorlan::StoredProxyRefusal(o, options); !why.empty()) {
        std::fprintf(stderr, "webvorlan: %s\n", why.c_str());
        return 2;
    }
    return vorlan::RunCrawlCommand(o, options, vorlan::ProgramBeside("webvorlan-browser"), argc,
                                   argv);
}
