#include "siteindex/ArchiveTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/engine/SaveRules.h"
#include "platform/files/Module1.h"

namespace vorlan {

namespace {

namespace fs = std::filesystem;

// At most the first `limit` bytes of a regular file; empty when it cannot
// be read.
std::string ReadHead(const std::string& path, std::size_t limit) {
    // never blocking on a pipe put where a file was
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string out;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        out.resize(limit);
        std::size_t have = 0;
        while (have < limit) {
            const ssize_t n = ::read(fd, out.data() + have, limit - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        out.resize(have);
    }
    ::close(fd);
    return out;
}

// Both real locations already.
bool Within(const std::string& real, const std::string& realFolder) {
    if (real == realFolder) return true;
    const std::string prefix = realFolder == "/" ? realFolder : realFolder + "/";
    return real.compare(0, prefix.size(), prefix) == 0;
}

class Walker {
  public:
    Walker(const std::string& root, const std::function<void(const ArchiveFile&)>& take,
           const SkipNotice& skipped)
        : root_(root), realRoot_(RealLocation(root)), take_(take), skipped_(skipped) {}

    void Run() {
        std::vector<TreeEntry> sites = ListTreeFolder(root_, realRoot_, skipped_);
        std::sort(sites.begin(), sites.end(),
                  [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
        for (const TreeEntry& e : sites)
            if (e.folder && e.name[0] != '.') Folder(e.name + "/", e.name, 0, false);
    }

  private:
    // rel: below the root, ending with "/"; shared: the site's images or
    // scripts folder
    void Folder(const std::string& rel, const std::string& site, int depth, bool shared) {
        if (depth > 64) return;
        std::vector<TreeEntry> entries = ListTreeFolder(root_ + rel, realRoot_, skipped_);
        std::sort(entries.begin(), entries.end(),
                  [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
        std::set<std::string> pages;
        for (const TreeEntry& e : entries)
            if (!e.folder && e.name.size() > 5 && EndsWith(ToLowerAscii(e.name), ".html") &&
                IsOfflineCopy(e.read))
                pages.insert(e.name);
        for (const TreeEntry& e : entries) {
            if (e.folder) continue;
            if (pages.count(e.name)) {
                take_({rel + e.name, site, e.read, true});
                continue;
            }
            if (!shared || e.name[0] == '.') continue;
            // the engine's online copy of a page archived here
            if (EndsWith(e.name, ".htm") &&
                pages.count(e.name.substr(0, e.name.size() - 4) + ".html"))
                continue;
            take_({rel + e.name, site, e.read, false});
        }
        for (const TreeEntry& e : entries) {
            if (!e.folder) continue;
            const std::string lower = ToLowerAscii(e.name);
            Folder(rel + e.name + "/", site, depth + 1,
                   depth == 0 && (lower == "images" || lower == "scripts"));
        }
    }

    std::string root_, realRoot_;
    const std::function<void(const ArchiveFile&)>& take_;
    const SkipNotice& skipped_;
};

}  // namespace

std::vector<TreeEntry> ListTreeFolder(const std::string& folder, const std::string& realRoot,
                                      const SkipNotice& skipped) {
    std::vector<TreeEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw FileError(folder, ec.message());
    for (const fs::directory_iterator end; it != end;) {
        const std::string name = it->path().filename().string();
        std::error_code gone;  // an entry gone meanwhile is no error of the listing
        const fs::file_status st = it->symlink_status(gone);
        if (gone) {
        } else if (fs::is_directory(st)) {
            out.push_back({name, true, folder + name + "/"});
        } else if (fs::is_regular_file(st)) {
            out.push_back({name, false, folder + name});
        } else if (fs::is_symlink(st)) {
            const std::string target = RealLocation(folder + name);
            if (!Within(target, realRoot)) {
                if (skipped)
                    skipped(folder + name + " is a link that leads outside " + realRoot + " (to " +
                            target + "): left out");
            } else if (fs::is_regular_file(fs::status(target, gone)) && !gone) {
                out.push_back({name, false, target});
            }
        }
        it.increment(ec);
        if (ec) throw FileError(folder, ec.message());
    }
    return out;
}

std::string RealLocation(const std::string& path) {
    std::error_code ec;
    // in the archive's letter case first: the entry it names may be a link
    fs::path given = ResolveCase(path);
    if (given.is_relative()) given = fs::absolute(given, ec);
    // component by component, every link followed where it leads, even to
    // nothing yet: that is where a file written through it would go
    std::deque<fs::path> rest(given.begin(), given.end());
    fs::path real = "/";
    for (int hops = 0; !rest.empty();) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == "/" || part == ".") continue;
        if (part == "..") {
            real = real.parent_path();
            continue;
        }
        const fs::path next = real / part;
        if (hops < 40 && fs::is_symlink(fs::symlink_status(next, ec))) {
            ++hops;
            const fs::path to = fs::read_symlink(next, ec);
            if (!ec) {
                if (to.is_absolute()) real = "/";
                rest.insert(rest.begin(), to.begin(), to.end());
                continue;
            }
        }
        real = next;
    }
    std::string s = real.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool LiesIn(const std::string& path, const std::string& folder) {
    return Within(RealLocation(path), RealLocation(folder));
}

bool IsOfflineCopyText(std::string_view text) {
    const std::size_t first = text.find('\n');
    if (first == std::string_view::npos) return false;
    std::string_view second = text.substr(first + 1);
    second = second.substr(0, second.find('\n'));
    if (!second.empty() && second.back() == '\r') second.remove_suffix(1);
    return second == kOfflineCopyMark;
}

bool IsOfflineCopy(const std::string& path) {
    const std::string head = ReadHead(path, 4096);
    if (IsOfflineCopyText(head)) return true;
    // a first line longer than that (a doctype of its own) is read further
    const std::size_t first = head.find('\n');
    return head.size() == 4096 &&
           (first == std::string::npos || head.find('\n', first + 1) == std::string::npos) &&
           IsOfflineCopyText(ReadHead(path, 65536));
}

void WalkArchive(const std::string& root, const std::function<void(const ArchiveFile&)>& take,
                 const SkipNotice& skipped) {
    Walker(root.empty() || root.back() == '/' ? root : root + "/", take, skipped).Run();
}

std::string SavedFromAddress(const std::string& root, const std::string& onlineCopy) {
    if (!LiesIn(onlineCopy, root)) return {};
    return SavedFromAddress(ReadHead(onlineCopy, 16384));
}

}  // namespace vorlan
