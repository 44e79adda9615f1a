// The window reading the archive: an offline copy shown keeps the page's web
// address in the address box (so Go tries the site) and says in the status
// bar which copy it is and from when; a link of a copy to a page never
// archived shows the not-archived page instead of the engine's error.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "siteindex/ArchiveCatalogue.h"

class QUrl;
class QWebEnginePage;
class QWebEngineLoadingInfo;

namespace vorlan {

class MainWindow;
class NotArchivedPage;

struct ArchiveAccess {
    std::string root;  // ends with "/"
    std::string home;  // the site's home address
    // The catalogue, with every page handed to it recorded; null when none.
    std::function<ArchiveCatalogue*()> catalogue;
};

// What is known of an offline copy.
struct CopyFacts {
    std::string address;        // its web address; "" when unknown
    std::int64_t archived = 0;  // when it was saved, seconds since the epoch
};

class OfflineReading : public QObject {
    Q_OBJECT
  public:
    OfflineReading(MainWindow& window, QWebEnginePage* page, ArchiveAccess archive);
    ~OfflineReading() override;

    // Opens the offline copy at path. address: the page's web address when
    // the caller knows it. siteDown: shown because the site could not be
    // reached, so F5 tries the site again. note: the status bar's text in
    // place of the one made here.
    void Open(const std::string& path, const std::string& address, bool siteDown,
              const std::string& note = "");
    // A load of url failed: when it was a page of the archive that is not
    // there, the not-archived page shows, and true is returned. So it does
    // for a folder of the archive without its index page.
    bool LoadFailed(const std::string& url);
    // The address to try online for F5: the page's, while a copy shown
    // for a site down is the page; "" else.
    std::string ReloadOnline() const;

    CopyFacts Facts(const std::string& path) const;
    // What the status bar says of the copy shown, "" when none is.
    const std::string& note() const { return note_; }
    NotArchivedPage& notArchived() const { return *notArchived_; }

  private:
    void Loaded(const QUrl& url);
    std::string InArchive(const QUrl& url) const;
    // The page of path, a place in the archive without a copy, as not archived.
    bool ShowNotArchived(const std::string& path);  // the path, "" when not a file of it

    MainWindow& window_;
    QWebEnginePage* page_;
    ArchiveAccess archive_;
    NotArchivedPage* notArchived_;  // the window's, beside the browser
    struct Pending {
        std::string path, address, note;
        bool siteDown = false;
    } pending_;
    std::string note_;
    std::string shownAddress_;  // of the copy shown
    bool siteDown_ = false;
    std::string lastAddress_;  // of the last copy shown, for the links it had
};

// "Site unreachable: copy archived 2026-12-22 05:10".
std::string SiteDownNote(std::int64_t archived);
// "Offline: copy archived 2026-12-22 05:10"; short enough for the panel
// of a window on an 800 pixel wide screen.
std::string OfflineNote(std::int64_t archived);

}  // namespace vorlan
