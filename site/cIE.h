// Decides where a page belongs in the archive and prepares that place: the
// site folder with its shared images and scripts folders, one folder per
// folder of the address, the document's title, and the browser component's
// "Save Directory".
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/HTMLDocument.h"
#include "platform/files/CaseResolver.h"
#include "platform/files/Waits.h"
#include "platform/store/cRegistry.h"
#include "site/cGSN.h"

namespace vorlan {

inline constexpr const char* kCgiMessage = "Sorry. CGI queries are not processed.";
inline constexpr const char* kCannotArchiveMessage = "Sorry. This address cannot be archived.";

// What tells pages apart in the archive: the site as the archive names it,
// then the folders and the whole last segment with its query, upper case as
// the archive ignores letter case; a folder's index.html or index.htm is the
// folder's own page. Empty for no web address.
std::string PageKey(const std::string& address);

// What holds an archive name in a page folder.
struct NameHolder {
    bool held = false;    // an offline or online copy of that name is there
    std::string address;  // whose, when its saved copy or the catalogue tells
};
using HolderOf = std::function<NameHolder(const std::string& name)>;

// The names a page of address may be archived under, in the order tried:
// the page name (cGSN.Page), then the whole last segment without a closing
// ".html", which holds a dot and so is never a page name of another address
// (REPORT.2005 for report.2005.html), then the page name tagged with a
// digest of the address (REPORT.~1F3A09C2). Only names safe for the folder.
std::vector<std::string> ArchiveNames(const std::string& address);
// The one of them the page is archived under: the name its own copy already
// holds, else the first that no copy of another address holds (a copy that
// tells no address is taken for this one's). Names fits refuses are passed
// over, and holderOf is not asked of the names after one the page holds.
// Empty when every name is held by other pages.
std::string ChooseArchiveName(const std::string& address, const HolderOf& holderOf,
                              const std::function<bool(const std::string&)>& fits = {});

class cIE {
  public:
    // archiveRoot ends with the separator; registryStore holds "Save Directory".
    // waits: the settings store's, and another instance's save in a page folder.
    cIE(std::string archiveRoot, std::string registryStore, const Waits& waits = {});
    ~cIE();
    cIE(const cIE&) = delete;
    cIE& operator=(const cIE&) = delete;

    std::string NetRoot;
    std::string Protocol;
    std::string Domain;
    std::string DomainName;
    std::string ARCRoot;
    std::string PTRPath;
    std::string Page;
    std::string Root;

    std::function<void(const std::string& ErrMsg)> SaveError;
    // The address the catalogue records for the offline copy at path
    // (relative to the archive root); empty when it knows none. Asked only
    // when the saved copy beside it does not tell.
    std::function<std::string(const std::string& path)> RecordedAddress;

    // Returns ARCRoot; URL comes back upper case. An address that is no web
    // address, or whose pieces could name a place outside the archive, gets
    // no folders and leaves Rejected() true (the second kind with SaveError),
    // as does an archive folder that cannot be created.
    // Page is the page name unless a copy of another address holds it
    // (ChooseArchiveName). The page folder stays locked against other
    // instances choosing a name in it until ReleaseName(), so that the save
    // made meanwhile is seen by theirs.
    std::string SetIESavePTR(IHTMLDocument* hDoc, std::string& URL);
    void ReleaseName();
    // From now on SetIESavePTR does not wait for another instance's save in
    // the page folder: until `until` it tries once, and a folder held
    // elsewhere leaves NameBusy() true (and Rejected(), with nothing said),
    // for the caller to try again between its events; from `until` on it is
    // given up as after the wait.
    void TryNamesUntil(std::chrono::steady_clock::time_point until);
    bool NameBusy() const { return nameBusy_; }
    // Where the offline copy of URL lies when it is archived, in the letter
    // case on disk; empty when URL is not a page that can be archived or
    // has no copy. Creates nothing and leaves the save folder alone.
    std::string OfflineCopy(const std::string& URL);
    bool Rejected() const { return rejected_; }

    // True when the two addresses belong to different sites; both come back
    // upper case.
    bool IsExternal(std::string& site, std::string& URL);
    // Points the browser component's save folder at savepath. A failing
    // write leaves the previous folder, throws nothing and returns false,
    // with why when asked.
    bool setPTR(const std::string& savepath, std::string* why = nullptr);
    void SetNewRegistry(const std::string& NetRoot);

  private:
    void MakeArchiveFolders(const std::string& path);
    std::string MakeUrlFolders(std::string& path);
    bool Archivable() const;
    // The name URL's copy has in its page folder, by ChooseArchiveName.
    std::string ChooseName(const std::string& URL, const std::string& folder) const;
    // names: the folder's, read once for all the names asked
    NameHolder HolderOf(const std::string& folder, const std::string& name,
                        CaseResolver& names) const;
    std::string LockFolder(const std::string& folder);

    std::string archiveRoot_;
    cRegistry reg_;
    cGSN gsn_;
    bool rejected_ = false;
    int nameLock_ = -1;
    int nameLockWaitMs_;
    bool tryNames_ = false, nameBusy_ = false;
    std::chrono::steady_clock::time_point namesUntil_{};
};

}  // namespace vorlan
