// webvorlan: the program's command line. The help, the version and the
// archive's tools run here, without loading the engine or the window's
// libraries; the window and --archive go on in the browser's own executable,
// the crawl in its own, either taking this process's place with the same
// arguments.
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files/Module1.h"
#include "shell/qt/ArchiveTools.h"
#include "shell/qt/Options.h"
#include "shell/qt/RunSettings.h"

int main(int argc, char** argv) {
    const vorlan::ParsedOptions parsed = vorlan::ParseCommandLine(argc, argv);
    const vorlan::ProgramOptions& o = parsed.options;
    if (parsed.outcome == vorlan::ParsedOptions::Outcome::Run && !vorlan::IsArchiveTool(o.mode)) {
        // before anything here changes the environment it inherits
        const bool crawl = o.mode == vorlan::RunMode::Crawl;
        const std::string program =
            vorlan::ProgramBeside(crawl ? "webvorlan-crawl" : "webvorlan-browser");
        ::execv(program.c_str(), argv);
        std::fprintf(stderr, "webvorlan: the %s %s cannot start: %s\n", crawl ? "crawl" : "browser",
                     program.c_str(), vorlan::ErrorText(errno).c_str());
        return 2;
    }
    if (const std::optional<int> status = vorlan::StartRun(parsed, VORLAN_VERSION)) return *status;
    return vorlan::RunArchiveTool(o, vorlan::AppOptionsOf(o));
}
