#include "shell/qt/HeadlessRun.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>

#include "platform/files/TextPieces.h"
#include "shell/SetAsideCopies.h"
#include "shell/qt/HeadlessBrowser.h"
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
    // a page of a query is archived as a page of its own; the reader is told
    // when its file is named as the page without the query would be
    const std::string page = asked.substr(0, asked.find('#'));
    const std::string file = outcome->path.substr(outcome->path.rfind('/') + 1);
    if (*archived && page.find('?') != std::string::npos && file.find('?') == std::string::npos)
        return OutcomeLine(*outcome) + " (the query was dropped from the file's name)";
    return OutcomeLine(*outcome);
}

int RunHeadless(const AppOptions& program, const HeadlessOptions& options) {
    HeadlessBrowser browser(program);
    if (options.verbose)
        browser.onStatus = [](const std::string& s) {
            std::printf("status:%s\n", s.c_str());
            std::fflush(stdout);
        };
    // a copy set aside by a refresh cut short is put back
    for (const std::string& copy : SettleSetAsideCopies(browser.settings().archiveRoot).restored)
        std::fprintf(stderr, "webvorlan: %s was put back from its copy set aside\n", copy.c_str());
    std::map<std::string, std::string> done;  // address -> its line
    bool allSaved = true;
    std::size_t next = 0;
    std::function<void()> archiveNext = [&] {
        for (; next < options.addresses.size(); ++next) {
            const std::string& url = options.addresses[next];
            if (done.count(url)) {  // an address asked twice gets its line again
                std::printf("%s: %s\n", StripUserInfo(url).c_str(), done[url].c_str());
                std::fflush(stdout);
                continue;
            }
            browser.Archive(url, true, [&, url](const std::optional<SaveOutcome>& outcome) {
                bool archived = false;
                const std::string line = ReportLine(url, outcome, &archived, browser.pageWaitMs());
                done.emplace(url, line);
                allSaved = allSaved && archived;
                // no user name or password is ever shown
                std::printf("%s: %s\n", StripUserInfo(url).c_str(), line.c_str());
                std::fflush(stdout);
                ++next;
                archiveNext();
            });
            return;
        }
        QCoreApplication::quit();
    };
    QTimer::singleShot(0, archiveNext);
    QCoreApplication::exec();
    std::printf("archive: %s\n", browser.settings().archiveRoot.c_str());
    return allSaved ? 0 : 1;
}

}  // namespace vorlan
