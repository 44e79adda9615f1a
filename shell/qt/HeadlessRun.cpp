#include "shell/qt/HeadlessRun.h"

#include <cstdio>
#include <deque>
#include <set>

namespace vorlan {

int RunHeadless(WebVorlanApp& program, const HeadlessOptions& options) {
    program.window().onStatus = [prev = program.window().onStatus,
                                 verbose = options.verbose](const std::string& s) {
        if (prev) prev(s);
        if (!verbose && s.find_first_not_of(" .") == std::string::npos) return;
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
        std::printf("archiving %s\n", url.c_str());
        bool message = false;
        const std::string final = program.ArchiveOne(url, 90000, &message);
        const bool saved = final == " Offline Document Saved." ||
                           (final == " Offline Document NOT Saved." && !message);
        if (!saved) allSaved = false;
        std::printf("%s %s\n", saved ? "done:" : "failed:", url.c_str());
        if (options.follow && first)
            for (const std::string& link : program.form().PageLinks)
                if (!link.empty()) queue.push_back(link);
        first = false;
    }
    std::printf("archive: %s\n", program.settings().archiveRoot.c_str());
    return allSaved ? 0 : 1;
}

}  // namespace vorlan
