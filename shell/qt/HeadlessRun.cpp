#include "shell/qt/HeadlessRun.h"

#include <cstdio>
#include <deque>
#include <map>

#include "platform/TextPieces.h"
#include "site/cGSN.h"

namespace vorlan {

namespace {

std::string SiteOf(std::string address) {
    return cGSN().GetSiteName(address);
}

}  // namespace

std::string ReportLine(const std::string& asked, const std::optional<SaveOutcome>& outcome,
                       bool* archived) {
    *archived = false;
    if (!outcome) return "not saved: no answer in 90 s";
    // a page of another site is no copy of the address asked for
    if (outcome->Archived() && !outcome->address.empty() &&
        SiteOf(outcome->address) != SiteOf(asked))
        return "not saved: it led to " + outcome->address + ", a page of another site (" +
               (outcome->kind == SaveOutcome::Kind::kSaved ? "archived as "
                                                           : "archived before as ") +
               outcome->path + ")";
    *archived = outcome->Archived();
    return OutcomeLine(*outcome);
}

int RunHeadless(WebVorlanApp& program, const HeadlessOptions& options) {
    program.window().onStatus = [prev = program.window().onStatus,
                                 verbose = options.verbose](const std::string& s) {
        if (prev) prev(s);
        if (!verbose) return;
        std::printf("status:%s\n", s.c_str());
        std::fflush(stdout);
    };
    program.Start();
    // each address with whether the command line asked for it
    std::deque<std::pair<std::string, bool>> queue;
    for (const std::string& a : options.addresses) queue.emplace_back(a, true);
    std::map<std::string, std::string> done;  // address -> its line
    bool allSaved = true, first = true;
    while (!queue.empty()) {
        const auto [url, asked] = queue.front();
        queue.pop_front();
        // no user name or password is ever shown
        const std::string shown = StripUserInfo(url);
        if (auto it = done.find(url); it != done.end()) {
            if (asked) std::printf("%s: %s\n", shown.c_str(), it->second.c_str());
            continue;
        }
        program.ArchiveOne(url, 90000, nullptr);
        bool archived = false;
        const std::string line = ReportLine(url, program.lastOutcome(), &archived);
        allSaved = allSaved && archived;
        done[url] = line;
        std::printf("%s: %s\n", shown.c_str(), line.c_str());
        std::fflush(stdout);
        if (options.follow && first) {
            // the start page's own site, exactly: no site whose name holds it
            const auto& o = program.lastOutcome();
            const std::string site = SiteOf(o && !o->address.empty() ? o->address : url);
            for (const std::string& link : program.form().PageLinks)
                if (!link.empty() && SiteOf(link) == site) queue.emplace_back(link, false);
        }
        first = false;
    }
    std::printf("archive: %s\n", program.settings().archiveRoot.c_str());
    return allSaved ? 0 : 1;
}

}  // namespace vorlan
