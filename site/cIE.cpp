#include "site/cIE.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/engine/SaveRules.h"
#include "platform/files/Module1.h"
#include "platform/files/SaveFolderLock.h"

namespace vorlan {

namespace {

// The whole last segment of an address the parser has just cut, upper case.
std::string LastSegment(const std::string& url, const cGSN& gsn) {
    const std::string rest = url.substr(gsn.Protocol.size());
    const std::size_t slash = rest.rfind('/');
    return slash == std::string::npos ? std::string() : rest.substr(slash + 1);
}

// FNV-1a: the same digest on every machine and in every run.
std::uint32_t Digest(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

// Enough of a saved copy to hold its "saved from url" line.
std::string Head(const std::string& path) {
    std::ifstream in(ResolveCase(path), std::ios::binary);
    std::string head(16384, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

}  // namespace

std::string PageKey(const std::string& address) {
    cGSN gsn;
    std::string url = address;
    const std::string site = gsn.GetSiteName(url);
    if (site.empty()) return {};
    std::string segment = LastSegment(url, gsn);
    if (segment == "INDEX.HTML" || segment == "INDEX.HTM") segment.clear();
    return site + "/" + gsn.folders + segment;
}

std::vector<std::string> ArchiveNames(const std::string& address) {
    cGSN gsn;
    std::string url = address;
    if (gsn.GetSiteName(url).empty() || !IsSafeName(gsn.Page, 6)) return {};  // + "_files"
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        if (IsSafeName(name, 6) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    add(gsn.Page);
    std::string whole = LastSegment(url, gsn);
    if (EndsWith(whole, ".HTML")) whole.erase(whole.size() - 5);
    if (whole.find('.') != std::string::npos) add(whole);
    char tag[16];
    std::snprintf(tag, sizeof tag, ".~%08X", static_cast<unsigned>(Digest(PageKey(address))));
    add(gsn.Page.substr(0, kMaxNameLength - 6 - 10) + tag);
    return names;
}

std::string ChooseArchiveName(const std::string& address, const HolderOf& holderOf,
                              const std::function<bool(const std::string&)>& fits) {
    const std::string key = PageKey(address);
    // an address that is no web address tells nothing
    auto keyOf = [](const NameHolder& h) { return h.held ? PageKey(h.address) : std::string(); };
    // the first name this page holds, else the first nobody holds: the names
    // after one it holds are not asked after
    std::string free;  // no name is empty
    for (const std::string& name : ArchiveNames(address)) {
        if (fits && !fits(name)) continue;
        const std::string holder = keyOf(holderOf(name));
        if (holder == key) return name;
        if (holder.empty() && free.empty()) free = name;
    }
    return free;
}

cIE::cIE(std::string archiveRoot, std::string registryStore, const Waits& waits)
    : archiveRoot_(std::move(archiveRoot)),
      reg_(std::move(registryStore), waits.storeMs),
      nameLockWaitMs_(waits.saveLockMs) {}

cIE::~cIE() {
    ReleaseName();
}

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
    ReleaseName();
    Page.clear();
    Root.clear();
    NetRoot.clear();
    ARCRoot.clear();
    rejected_ = false;
    nameBusy_ = false;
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
    std::string why = LockFolder(PTRPath);
    if (nameBusy_) {
        rejected_ = true;
        PTRPath.clear();
        return ARCRoot;
    }
    if (why.empty()) {
        Page = ChooseName(URL, PTRPath);
        if (Page.empty())
            why = "Every name this page's copy could have in " + PTRPath +
                  " is held by the copy of another page.";
    }
    if (!why.empty()) {
        ReleaseName();
        rejected_ = true;
        PTRPath.clear();
        if (SaveError) SaveError(why);
        return ARCRoot;
    }
    hDoc->put_title(Page);
    if (!setPTR(PTRPath, &why)) {
        // a save now would land in the folder of the page before
        ReleaseName();
        rejected_ = true;
        PTRPath.clear();
        if (SaveError) SaveError("The save folder cannot be set: " + why);
    }
    return ARCRoot;
}

std::string cIE::ChooseName(const std::string& URL, const std::string& folder) const {
    // a page folder may hold thousands of pages: read once, not at each name
    CaseResolver names(true);
    return ChooseArchiveName(
        URL, [&](const std::string& name) { return HolderOf(folder, name, names); },
        [&](const std::string& name) { return folder.size() + name.size() + 17 < PATH_MAX; });
}

NameHolder cIE::HolderOf(const std::string& folder, const std::string& name,
                         CaseResolver& names) const {
    const std::string base = folder + "/" + name;
    // the plain file a path names, whatever its letter case; empty for none
    auto file = [&names](const std::string& path) {
        bool exists = false;
        std::string real = names.Resolve(path, exists);
        struct stat st;
        return exists && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? real
                                                                               : std::string();
    };
    const std::string offline = file(base + ".html"), online = file(base + ".htm");
    NameHolder h;
    h.held = !offline.empty() || !online.empty();
    if (!online.empty()) h.address = SavedFromAddress(Head(online));
    if (h.address.empty() && !offline.empty() && RecordedAddress &&
        offline.compare(0, archiveRoot_.size(), archiveRoot_) == 0)
        h.address = RecordedAddress(offline.substr(archiveRoot_.size()));
    return h;
}

std::string cIE::LockFolder(const std::string& folder) {
    ReleaseName();
    const int fd = ::open(ResolveCase(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};  // the save that follows says what is wrong with the folder
    int e = 0;
    nameBusy_ = false;
    const auto patience =
        tryNames_ ? std::chrono::milliseconds(0) : std::chrono::milliseconds(nameLockWaitMs_);
    switch (LockWithin(fd, patience, &e)) {
        case LockWait::kHeld:
            nameLock_ = fd;
            return {};
        case LockWait::kUnsupported:
            ::close(fd);
            return {};  // a file system without locks: chosen unguarded
        case LockWait::kBusy:
            nameBusy_ = tryNames_ && std::chrono::steady_clock::now() < namesUntil_;
            break;
    }
    ::close(fd);
    return "Another Web Vorlan kept its save in " + folder + " going for too long.";
}

void cIE::TryNamesUntil(std::chrono::steady_clock::time_point until) {
    tryNames_ = true;
    namesUntil_ = until;
}

void cIE::ReleaseName() {
    if (nameLock_ < 0) return;
    ::flock(nameLock_, LOCK_UN);
    ::close(nameLock_);
    nameLock_ = -1;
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
    std::string folder = archiveRoot_ + site;
    for (const std::string& piece : PiecesEndedBy(gsn.folders, "/")) folder += "/" + piece;
    if (!IsFolder(folder)) return {};
    const std::string name = ChooseName(url, folder);
    const std::string path = folder + "/" + name + ".html";
    return !name.empty() && FileExists(path) ? ResolveCase(path) : std::string();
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
