#include "platform/files/CaseResolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/files/TextPieces.h"

namespace vorlan {

namespace {

bool EqualsIgnoreCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        if (i >= b.size() || LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return i == b.size();
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry of dir whose name equals name but for letter case; the smallest
// such name when there are several, so the choice does not depend on order.
std::string FindCaseVariant(const std::string& dir, const std::string& name) {
    DirHandle d(::opendir(dir.empty() ? "." : dir.c_str()));
    if (!d) return {};
    std::string best;
    while (dirent* e = ::readdir(d.get())) {
        if (EqualsIgnoreCase(e->d_name, name) && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    return best;
}

}  // namespace

CaseResolver::CaseResolver(bool remember) : remember_(remember) {}

CaseResolver CaseResolver::AsNamed() {
    CaseResolver r;
    r.asNamed_ = true;
    return r;
}

std::string CaseResolver::Variant(const std::string& dir, const std::string& name) {
    if (!remember_) return FindCaseVariant(dir, name);
    auto it = folders_.find(dir);
    if (it == folders_.end()) {
        std::unordered_map<std::string, std::string> names;
        DirHandle d(::opendir(dir.empty() ? "." : dir.c_str()));
        if (d) {
            while (dirent* e = ::readdir(d.get())) {
                std::string& best = names[ToLowerAscii(e->d_name)];
                if (best.empty() || best > e->d_name) best = e->d_name;
            }
        }
        it = folders_.emplace(dir, std::move(names)).first;
    }
    auto hit = it->second.find(ToLowerAscii(name));
    return hit == it->second.end() ? std::string() : hit->second;
}

void CaseResolver::Added(const std::string& resolvedPath) {
    if (!remember_) return;
    auto slash = resolvedPath.rfind('/');
    std::string dir =
        slash == std::string::npos ? "" : resolvedPath.substr(0, slash == 0 ? 1 : slash);
    std::string name = resolvedPath.substr(slash == std::string::npos ? 0 : slash + 1);
    auto it = folders_.find(dir);
    if (it == folders_.end()) return;  // read in full when first needed
    std::string& best = it->second[ToLowerAscii(name)];
    if (best.empty() || best > name) best = name;
}

// Only the components that do not exist are matched against their folder,
// from the deepest existing folder down.
std::string CaseResolver::Resolve(const std::string& path) {
    bool exists;
    return Resolve(path, exists);
}

std::string CaseResolver::Resolve(const std::string& path, bool& exists) {
    exists = !path.empty() && Exists(path);
    if (path.empty() || exists) return path;
    return ResolveMissing(path, exists);
}

std::string CaseResolver::ResolveMissing(const std::string& path, bool& exists) {
    exists = false;
    if (asNamed_) return path;
    if (path.size() > 1 && path.back() == '/')
        return Resolve(path.substr(0, path.size() - 1), exists) + "/";
    const auto slash = path.rfind('/');
    std::string parent, name;
    bool parentExists = true;  // the working folder
    if (slash != std::string::npos) {
        parent = Resolve(slash == 0 ? std::string("/") : path.substr(0, slash), parentExists);
        name = path.substr(slash + 1);
    } else {
        name = path;
    }
    const std::string prefix = parent.empty() || parent.back() == '/' ? parent : parent + "/";
    if (name.empty() || name == "." || name == ".." || !parentExists) return prefix + name;
    std::string dir = parent;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string variant = Variant(dir, name);
    exists = !variant.empty();
    return prefix + (variant.empty() ? name : variant);
}

std::string ResolveCase(const std::string& path) {
    return CaseResolver().Resolve(path);
}

}  // namespace vorlan
