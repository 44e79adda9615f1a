#include "site/cIE.h"

#include <climits>

#include "platform/Module1.h"

namespace vorlan {

cIE::cIE(std::string archiveRoot, std::string registryStore, int storeWaitMs)
    : archiveRoot_(std::move(archiveRoot)), reg_(std::move(registryStore), storeWaitMs) {}

bool cIE::Archivable() const {
    if (!IsSafeName(gsn_.NetRoot) || !IsSafeName(gsn_.Page, 6)) return false;  // + "_files"
    std::size_t length = archiveRoot_.size() + gsn_.NetRoot.size() + gsn_.Page.size() + 16;
    for (const std::string& piece : PiecesEndedBy(gsn_.folders, "/")) {
        if (!IsSafeName(piece)) return false;
        length += piece.size() + 1;
    }
    return length < PATH_MAX;
}

std::string cIE::SetIESavePTR(IHTMLDocument* hDoc, std::string& URL) {
    Page.clear();
    Root.clear();
    NetRoot.clear();
    ARCRoot.clear();
    rejected_ = false;
    Root = gsn_.GetSiteName(URL);
    if (Root.empty()) {  // a local file or a browser page: nothing to archive
        rejected_ = true;
        PTRPath.clear();
        return {};
    }
    if (!Archivable()) {
        rejected_ = true;
        Root.clear();
        PTRPath.clear();
        if (SaveError) SaveError(kCannotArchiveMessage);
        return {};
    }
    const std::string siteFolder = archiveRoot_ + Root;
    Protocol = gsn_.Protocol;
    NetRoot = gsn_.NetRoot;
    ARCRoot = gsn_.Root.empty() ? siteFolder : archiveRoot_ + gsn_.NetRoot;
    Page = gsn_.Page;
    if (gsn_.folders.find('?') != std::string::npos) {
        // a query holding "/" names no folders: said once, nothing made
        rejected_ = true;
        PTRPath.clear();
        if (SaveError) SaveError(kCgiMessage);
        return ARCRoot;
    }
    hDoc->put_title(Page);
    try {
        if (!IsFolder(siteFolder)) MakeArchiveFolders(siteFolder);
        std::string path = siteFolder;
        PTRPath = MakeUrlFolders(path);
    } catch (const FileError& e) {
        // The folders cannot be made (a full disk, no right to write): say
        // why, and leave the save folder alone so nothing lands elsewhere.
        rejected_ = true;
        PTRPath.clear();
        if (SaveError) SaveError(e.what());
        return ARCRoot;
    }
    std::string why;
    if (!setPTR(PTRPath, &why)) {
        // a save now would land in the folder of the page before
        rejected_ = true;
        PTRPath.clear();
        if (SaveError) SaveError("The save folder cannot be set: " + why);
    }
    return ARCRoot;
}

std::string cIE::OfflineCopy(const std::string& URL) {
    cGSN gsn;
    std::string url = URL;
    const std::string site = gsn.GetSiteName(url);
    if (site.empty()) return {};
    std::swap(gsn, gsn_);  // Archivable() reads the parse of this address
    const bool archivable = Archivable();
    std::swap(gsn, gsn_);
    if (!archivable) return {};
    std::string path = archiveRoot_ + site + "/";
    for (const std::string& piece : PiecesEndedBy(gsn.folders, "/")) path += piece + "/";
    path += gsn.Page + ".html";
    return FileExists(path) ? ResolveCase(path) : std::string();
}

void cIE::MakeArchiveFolders(const std::string& path) {
    CreateFolder(path);
    CreateFolder(path + "/images");
    CreateFolder(path + "/scripts");
    Yield();
}

std::string cIE::MakeUrlFolders(std::string& path) {
    if (gsn_.folders.empty()) return path;
    for (const std::string& piece : PiecesEndedBy(gsn_.folders, "/")) {
        path += "/" + piece;
        if (path.find('?') == std::string::npos) {
            if (!IsFolder(path)) CreateFolder(path);
        } else if (SaveError) {
            SaveError(kCgiMessage);
        }
    }
    Yield();
    return path;
}

bool cIE::IsExternal(std::string& site, std::string& URL) {
    const std::string a = gsn_.GetSiteName(URL);
    const std::string b = gsn_.GetSiteName(site);
    return a != b;
}

bool cIE::setPTR(const std::string& savepath, std::string* why) {
    reg_.ClassKey = HKEY_CURRENT_USER;
    reg_.SectionKey = kBrowserKey;
    reg_.ValueKey = "Save Directory";
    reg_.ValueType = REG_SZ;
    // written anew before every save: a lost last write does no harm
    reg_.Durable = false;
    reg_.Plain = true;  // a path, never expanded
    bool written = true;
    try {
        reg_.SetValue(savepath);
    } catch (const RegistryError& e) {
        // the save folder keeps its previous value
        written = false;
        if (why) *why = e.what();
    }
    Yield();
    return written;
}

void cIE::SetNewRegistry(const std::string& netRoot) {
    reg_.ClassKey = HKEY_CURRENT_USER;
    reg_.SectionKey = kSettingsKey;
    reg_.ValueKey = "Save Directory";
    reg_.ValueType = REG_SZ;
    reg_.Durable = true;
    reg_.Plain = true;
    reg_.SetValue(netRoot);
}

}  // namespace vorlan
