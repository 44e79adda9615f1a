/*
 * Recognises when the browser has loaded a file of the archive and shows its web address, its age
 * and whether the site was down. Open() leaves a pending request that the next successful load
 * takes; Loaded() uses it if the file matches, and otherwise relies on the catalogue and the file
 * itself. The start of a load clears what the previous copy displayed. A folder without an index
 * page, or a failed load of a missing file, leads to the not-archived page, with its address
 * worked out from the archive path.
 */
#include "shell/qt/OfflineReading.h"

#include <sys/stat.h>

#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/files/Module1.h"
#include "platform/qt/QtText.h"
#include "shell/qt/ArchiveDialogs.h"
#include "shell/qt/MainWindow.h"
#include "shell/qt/NotArchivedPage.h"
#include "site/ArchivedAddress.h"
#include "siteindex/ArchiveTree.h"

namespace vorlan {

std::string SiteDownNote(std::int64_t archived) {
    return "Site unreachable: copy archived " + ArchivedDate(archived);
}

std::string OfflineNote(std::int64_t archived) {
    return "Offline: copy archived " + ArchivedDate(archived);
}

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return ToLowerAscii(a) == ToLowerAscii(b);
}

std::int64_t ModifiedAt(const std::string& path) {
    struct stat st;
    // 0 stands for an unknown time, when the file cannot be examined.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : 0;
}

}  // namespace

OfflineReading::OfflineReading(MainWindow& window, QWebEnginePage* page, ArchiveAccess archive)
    : window_(window),
      page_(page),
      archive_(std::move(archive)),
      notArchived_(new NotArchivedPage(window.webBrowser1())) {
    // after the browser's own handling of the load, which writes the panel too
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& i) {
        // pending_ is left alone, because Open() filled it just before this load began;
        // lastAddress_ stays too, for working out the addresses of links from that page.
        if (i.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            note_.clear();
            shownAddress_.clear();
            siteDown_ = false;
            notArchived_->Hide();
            window_.statusPanel(1)->setToolTip({});
            return;
        }
        if (i.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !i.isErrorPage())
            Loaded(i.url());
    });
    // a link's address shows while the pointer is on it, then the note again
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        // An empty address means the pointer has left the link. The note returns only to an empty
        // panel, so it does not overwrite another message.
        if (url.isEmpty() && !note_.empty() && window_.statusPanel(1)->text().isEmpty())
            window_.setStatusPanel1(note_);
    });
}

OfflineReading::~OfflineReading() = default;

// The full local path when it lies below the root, else empty. With root "/a/", "/a/b.html" is
// returned whole, while "/a/" itself and "/c/b.html" give an empty string.
std::string OfflineReading::InArchive(const QUrl& url) const {
    if (!url.isLocalFile() || archive_.root.empty()) return {};
    std::string path = FromQ(url.toLocalFile());
    if (path.size() <= archive_.root.size() || path.compare(0, archive_.root.size(), archive_.root))
        return {};
    return path;
}

// The catalogue is asked first, then the saved file for a missing address, and last the file's
// modification time for a missing date. The path must start with the root, or the facts stay
// empty.
CopyFacts OfflineReading::Facts(const std::string& path) const {
    CopyFacts facts;
    if (path.compare(0, archive_.root.size(), archive_.root)) return facts;
    const std::string relative = path.substr(archive_.root.size());
    try {
        if (ArchiveCatalogue* c = archive_.catalogue ? archive_.catalogue() : nullptr) {
            facts.address = c->AddressOf(relative);
            if (!facts.address.empty())
                if (auto e = c->Find(facts.address); e && SameIgnoringCase(e->path, relative))
                    facts.archived = e->archived;
        }
    } catch (const std::exception&) {
        // an unreadable catalogue leaves what the files tell
    }
    if (facts.address.empty() && EndsWith(path, ".html"))
        facts.address = SavedFromAddress(archive_.root, path.substr(0, path.size() - 1));
    if (facts.archived == 0) facts.archived = ModifiedAt(path);
    return facts;
}

void OfflineReading::Open(const std::string& path, const std::string& address, bool siteDown,
                          const std::string& note) {
    // Stored before load(), and with its case resolved, because Loaded() compares it with a
    // resolved path.
    pending_ = Pending{ResolveCase(path), address, note, siteDown};
    page_->load(QUrl::fromLocalFile(ToQ(path)));
}

void OfflineReading::Loaded(const QUrl& url) {
    const std::string path = InArchive(url);
    // Taken out whatever page has loaded, so that a request serves one successful load and its
    // note cannot turn up on a later page.
    Pending asked = std::exchange(pending_, {});
    // a folder without its index page: the engine lists its files
    if (!path.empty() && IsFolder(path)) {
        // The address asked for is preferred to the one the engine ended at; the latter serves
        // when the request was not inside the archive.
        const std::string requested = InArchive(page_->requestedUrl());
        ShowNotArchived(requested.empty() ? path : requested);
        return;
    }
    if (path.empty() || !FileExists(path)) return;
    const std::string real = ResolveCase(path);
    // Another page than the one Open() asked for has loaded, so the request's address, note and
    // site-down flag do not apply.
    if (asked.path != real) asked = Pending{};
    CopyFacts facts = Facts(real);
    // The caller's address wins over the one found by Facts(). The date follows only if the
    // catalogue lists this file under that address; otherwise the date already found stays.
    if (!asked.address.empty()) {
        facts.address = asked.address;
        // the copy's own time, when the catalogue has it under this address
        try {
            if (ArchiveCatalogue* c = archive_.catalogue ? archive_.catalogue() : nullptr)
                if (auto e = c->Find(asked.address);
                    e && SameIgnoringCase(archive_.root + e->path, real))
                    facts.archived = e->archived;
        } catch (const std::exception&) {
        }
    }
    siteDown_ = asked.siteDown;
    shownAddress_ = facts.address;
    if (!facts.address.empty()) lastAddress_ = facts.address;
    // The caller's own note comes first, then the site-down text, then the ordinary offline one.
    note_ = !asked.note.empty() ? asked.note
            : siteDown_         ? SiteDownNote(facts.archived)
                                : OfflineNote(facts.archived);
    if (!facts.address.empty()) window_.setTxtURL(facts.address);
    window_.setStatusPanel1(note_);
    // the whole story where the panel is too narrow for it
    std::string told = "The archived copy of " +
                       (facts.address.empty() ? real.substr(archive_.root.size()) : facts.address) +
                       ", saved " + ArchivedDate(facts.archived) + ".";
    if (siteDown_) told += " The site could not be reached: Go or F5 tries it again.";
    window_.statusPanel(1)->setToolTip(ToQ(told));
}

// True only when the not-archived page was shown, so false leaves the failure to the caller. A
// file that exists, even under a different letter case, failed for some other reason and is not
// reported as missing.
bool OfflineReading::LoadFailed(const std::string& url) {
    const QUrl u(ToQ(url));
    const std::string path = InArchive(u);
    if (path.empty() || PathExists(path) || PathExists(ResolveCase(path))) return false;
    return ShowNotArchived(path);
}

bool OfflineReading::ShowNotArchived(const std::string& path) {
    std::vector<std::string> sites;
    // The last copy's address goes ahead of the home address as a hint to which site the path
    // belongs to.
    if (!lastAddress_.empty()) sites.push_back(lastAddress_);
    sites.push_back(archive_.home);
    const std::string address = WebAddressOfArchivePath(archive_.root, path, sites);
    // Without an address nothing on the window is changed.
    if (address.empty()) return false;
    window_.setTxtURL(address);
    window_.setStatusPanel1("Not archived yet: " + address);
    notArchived_->Show(address);
    return true;
}

std::string OfflineReading::ReloadOnline() const {
    // Empty for an ordinary offline copy; an address comes back only for a copy shown because its
    // site was down.
    return siteDown_ ? shownAddress_ : std::string();
}

}  // namespace vorlan
