#include "shell/qt/HeadlessRun.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "platform/files/TextPieces.h"
#include "shell/SetAsideCopies.h"
#include "shell/qt/HeadlessBrowser.h"
#include "shell/qt/Interruption.h"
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
    bool underWay = false, interrupted = false;
    std::function<void()> archiveNext = [&] {
        if (interrupted) return;
        for (; next < options.addresses.size(); ++next) {
            const std::string& url = options.addresses[next];
            if (done.count(url)) {  // an address asked twice gets its line again
                std::printf("%s: %s\n", StripUserInfo(url).c_str(), done[url].c_str());
                std::fflush(stdout);
                continue;
            }
            underWay = true;
            browser.Archive(url, true, [&, url](const std::optional<SaveOutcome>& outcome) {
                underWay = false;
                if (interrupted) return;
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
    // stopped: the page under way is given up, what is saved stays saved
    std::size_t notArchived = 0;
    const Interruption interruption([&](int) {
        interrupted = true;
        std::set<std::string> left;
        for (std::size_t k = next; k < options.addresses.size(); ++k)
            if (!done.count(options.addresses[k])) left.insert(options.addresses[k]);
        if (underWay && next < options.addresses.size())
            std::printf("%s: not saved: the run was interrupted\n",
                        StripUserInfo(options.addresses[next]).c_str());
        notArchived = left.size();
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, archiveNext);
    QCoreApplication::exec();
    if (interrupted) {
        const std::set<std::string> asked(options.addresses.begin(), options.addresses.end());
        std::printf("interrupted by %s: %zu of %zu addresses not archived\n",
                    Interruption::SignalName(Interruption::Signal()), notArchived, asked.size());
    }
    std::printf("archive: %s\n", browser.settings().archiveRoot.c_str());
    std::fflush(stdout);
    return interrupted ? 130 : allSaved ? 0 : 1;
}

}  // namespace vorlan
