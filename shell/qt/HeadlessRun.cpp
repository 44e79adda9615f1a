#include "shell/qt/HeadlessRun.h"

#include <cstdio>
#include <deque>
#include <set>

namespace vorlan {

int RunHeadless(WebVorlanApp& program, const HeadlessOptions& options) {
    program.window().onStatus = [prev = program.window().onStatus,
                                 verbose = options.verbose](const std::string& s) {
        if (prev) prev(s);
        if (!verbose) return;
        std::printf("status:%s\n", s.c_str());
        std::fflush(stdout);
    };
    program.Start();
    std::deque<std::string> queue(options.addresses.begin(), options.addresses.end());
    std::set<std::string> done;
    bool allSaved = true, first = true;
    while (!queue.empty()) {
        const std::string url = queue.front();
        queue.pop_front();
        if (!done.insert(url).second) continue;
        program.ArchiveOne(url, 90000, nullptr);
        const auto& outcome = program.lastOutcome();
        if (!outcome || !outcome->Archived()) allSaved = false;
        std::printf("%s: %s\n", url.c_str(),
                    outcome ? OutcomeLine(*outcome).c_str() : "not saved: no answer in 90 s");
        std::fflush(stdout);
        if (options.follow && first)
            for (const std::string& link : program.form().PageLinks)
                if (!link.empty()) queue.push_back(link);
        first = false;
    }
    std::printf("archive: %s\n", program.settings().archiveRoot.c_str());
    return allSaved ? 0 : 1;
}

}  // namespace vorlan
