// Decides where a page belongs in the archive and prepares that place: the
// site folder with its shared images and scripts folders, one folder per
// folder of the address, the document's title, and the browser component's
// "Save Directory".
#pragma once

#include <functional>
#include <string>

#include "platform/HTMLDocument.h"
#include "platform/cRegistry.h"
#include "site/cGSN.h"

namespace vorlan {

inline constexpr const char* kCgiMessage = "Sorry. CGI queries are not processed.";
inline constexpr const char* kCannotArchiveMessage = "Sorry. This address cannot be archived.";

class cIE {
  public:
    // archiveRoot ends with the separator; registryStore holds "Save Directory".
    cIE(std::string archiveRoot, std::string registryStore, int storeWaitMs = Waits{}.storeMs);

    std::string NetRoot;
    std::string Protocol;
    std::string Domain;
    std::string DomainName;
    std::string ARCRoot;
    std::string PTRPath;
    std::string Page;
    std::string Root;

    std::function<void(const std::string& ErrMsg)> SaveError;

    // Returns ARCRoot; URL comes back upper case. An address that is no web
    // address, or whose pieces could name a place outside the archive, gets
    // no folders and leaves Rejected() true (the second kind with SaveError),
    // as does an archive folder that cannot be created.
    std::string SetIESavePTR(IHTMLDocument* hDoc, std::string& URL);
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

    std::string archiveRoot_;
    cRegistry reg_;
    cGSN gsn_;
    bool rejected_ = false;
};

}  // namespace vorlan
