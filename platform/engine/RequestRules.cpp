#include "platform/engine/RequestRules.h"

#include <filesystem>

#include "platform/files/Module1.h"

namespace vorlan {

namespace {

namespace fs = std::filesystem;

// The path with symlinks, "." and ".." resolved as far as it exists, and no
// trailing separator but the root's.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    std::string out = fs::weakly_canonical(path, ec).string();
    if (ec) out = fs::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool Within(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path[folder.size()] == '/' &&
                              path.compare(0, folder.size(), folder) == 0);
}

// An entry of the program's own that is the archive root or holds it:
// an archive kept in the program's own folder stays readable.
bool HoldsRoot(const std::string& own, const std::string& root) {
    return own.empty() || Within(root, own);
}

// Why a page may not reach path, or nullptr when it may. Looked up without
// opening anything, so a refused path is never touched.
const char* OutOfBounds(const std::string& path, const FileBounds& bounds) {
    const char* own = "is one of the program's own files";
    const std::string p = Canonical(path);
    if (!bounds.resolvedRoot.empty()) {
        if (!Within(p, bounds.resolvedRoot)) return "is outside the archive";
        for (const std::string& k : bounds.resolvedKept)
            if (p.rfind(k, 0) == 0) return own;
        return nullptr;
    }
    const std::string root = Canonical(bounds.archiveRoot);
    if (!Within(p, root)) return "is outside the archive";
    for (const std::string& k : bounds.kept) {
        if (k.empty()) continue;
        const std::string c = Canonical(k);
        if (p.rfind(c, 0) == 0 && !HoldsRoot(c, root)) return own;
    }
    return nullptr;
}

}  // namespace

FileBounds Resolved(FileBounds bounds) {
    if (bounds.archiveRoot.empty()) return bounds;
    bounds.resolvedRoot = Canonical(bounds.archiveRoot);
    bounds.resolvedKept.clear();
    for (const std::string& k : bounds.kept) {
        if (k.empty()) continue;
        std::string c = Canonical(k);
        if (!HoldsRoot(c, bounds.resolvedRoot)) bounds.resolvedKept.push_back(std::move(c));
    }
    return bounds;
}

RequestDecision DecideRequest(const std::string& url, const std::string& localPath,
                              const FileBounds& bounds, RequestKind kind) {
    RequestDecision d;
    const std::string lower = ToLowerAscii(url.substr(0, 8));
    d.record = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    if (localPath.empty()) return d;
    auto refuse = [&d](const char* why) {
        d.refuse = true;
        d.why = why;
        d.redirectPath.clear();
        return d;
    };
    if (kind == RequestKind::kScriptRead) return refuse("is not read by a page's script");
    const bool fenced = kind != RequestKind::kUserPage && !bounds.archiveRoot.empty();
    if (fenced)
        if (const char* why = OutOfBounds(localPath, bounds)) return refuse(why);
    const std::string& archiveRoot = bounds.archiveRoot;
    std::error_code ec;
    // exactly as named: the program's own file operations would resolve it
    if (!std::filesystem::exists(localPath, ec)) {
        std::string resolved = ResolveCase(localPath);
        if (resolved != localPath && PathExists(resolved)) d.redirectPath = resolved;
    }
    const std::string target = d.redirectPath.empty() ? localPath : d.redirectPath;
    if (!archiveRoot.empty() && target.size() > archiveRoot.size() &&
        target.compare(0, archiveRoot.size(), archiveRoot) == 0 &&
        target.find("/../") == std::string::npos && IsFolder(target)) {
        const std::string index =
            ResolveCase(target + (target.back() == '/' ? "" : "/") + "Index.html");
        if (FileExists(index)) d.redirectPath = index;
    }
    // the name found may be a symlink that leads elsewhere
    if (fenced && !d.redirectPath.empty())
        if (const char* why = OutOfBounds(d.redirectPath, bounds)) return refuse(why);
    return d;
}

}  // namespace vorlan
