#include "shell/qt/HeadlessRun.h"

#include <cstdio>
#include <map>

#include "platform/TextPieces.h"
#include "shell/SetAsideCopies.h"
#include "shell/qt/PageSizeGuard.h"
#include "site/cGSN.h"

namespace vorlan {

namespace {

std::string SiteOf(std::string address) {
    return cGSN().GetSiteName(address);
}

}  // namespace

std::string ReportLine(const std::string& asked, const std::optional<SaveOutcome>& outcome,
                       bool* archived, int pageWaitMs) {
    *archived = false;
    if (!outcome) return "not saved: no answer in " + WaitText(pageWaitMs);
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
    // a copy set aside by a refresh cut short is put back
    for (const std::string& copy : SettleSetAsideCopies(program.settings().archiveRoot).restored)
        std::fprintf(stderr, "webvorlan: %s was put back from its copy set aside\n", copy.c_str());
    const PageSizeGuard guard(program.browser1(), program.settings().pageSizeLimitMB << 20);
    program.Start();
    std::map<std::string, std::string> done;  // address -> its line
    bool allSaved = true;
    for (const std::string& url : options.addresses) {
        // no user name or password is ever shown
        const std::string shown = StripUserInfo(url);
        auto it = done.find(url);
        if (it == done.end()) {  // an address asked twice gets its line again
            program.ArchiveOne(url, options.pageWaitMs, nullptr);
            bool archived = false;
            it = done.emplace(url,
                              ReportLine(url, program.lastOutcome(), &archived, options.pageWaitMs))
                     .first;
            allSaved = allSaved && archived;
        }
        std::printf("%s: %s\n", shown.c_str(), it->second.c_str());
        std::fflush(stdout);
    }
    std::printf("archive: %s\n", program.settings().archiveRoot.c_str());
    return allSaved ? 0 : 1;
}

}  // namespace vorlan
