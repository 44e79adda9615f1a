#include "platform/files/CaseResolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/files/TextPieces.h"

namespace vorlan {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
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
        if (SameIgnoringCase(e->d_name, name) && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    return best;
}

// FNV-1a of the name in lower case.
std::size_t LowerHash(std::string_view name) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

// How many letter cases a name has: 2 to the number of its ASCII letters, or
// more than `most`.
std::size_t CasesOf(std::string_view name, std::size_t most) {
    std::size_t cases = 1;
    for (const char c : name)
        if (LowerAscii(c) != UpperAscii(c) && (cases *= 2) > most) return most + 1;
    return cases;
}

// The number of a name's cases that asking for one by one costs less than
// reading dir whole: a missing name's look-up costs about as much as reading
// 16 entries, and an entry takes about 48 bytes of a folder's size. Never so
// many that asking takes long whatever a file system tells of its size.
std::size_t CasesWorthAsking(const std::string& dir) {
    constexpr std::size_t kMost = 1 << 14;
    struct stat st;
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || st.st_size <= 0) return 0;
    constexpr std::size_t kEntryBytes = 48, kEntriesALookUp = 16;
    return std::min(kMost, static_cast<std::size_t>(st.st_size) / (kEntryBytes * kEntriesALookUp));
}

// The same as FindCaseVariant, each case of name asked for in turn: from the
// smallest (upper case before lower), so the first there is the smallest.
std::string AskCaseVariants(const std::string& dir, const std::string& name) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (LowerAscii(name[i]) != UpperAscii(name[i])) letters.push_back(i);
    std::string path = dir.empty() ? std::string() : dir == "/" ? dir : dir + "/";
    const std::size_t at = path.size();
    path += name;
    const std::size_t k = letters.size();
    for (std::uint64_t m = 0; m < (std::uint64_t{1} << k); ++m) {
        for (std::size_t i = 0; i < k; ++i) {
            const char c = name[letters[i]];
            const bool lower = (m >> (k - 1 - i)) & 1;
            path[at + letters[i]] = lower ? LowerAscii(c) : UpperAscii(c);
        }
        if (Exists(path)) return path.substr(at);
    }
    return {};
}

}  // namespace

CaseResolver::CaseResolver(bool remember) : remember_(remember) {}

CaseResolver CaseResolver::AsNamed() {
    CaseResolver r;
    r.asNamed_ = true;
    return r;
}

std::string CaseResolver::Variant(const std::string& dir, const std::string& name) {
    auto it = remember_ ? folders_.try_emplace(dir).first : folders_.end();
    if (it == folders_.end() || !it->second.read) {
        // A name of few letters in a large folder (a shared folder of 100,000
        // files, a folder of many pages): its cases are asked for in turn. A
        // run of many names reads the folder once those cost more than
        // reading it.
        const std::size_t worth = CasesWorthAsking(dir);
        const std::size_t asked = it != folders_.end() ? it->second.asked : 0;
        const std::size_t cases = CasesOf(name, worth);
        if (asked + cases <= worth) {
            if (it != folders_.end()) it->second.asked += cases;
            return AskCaseVariants(dir, name);
        }
        if (!remember_) return FindCaseVariant(dir, name);
        it->second.read = true;
        DirHandle d(::opendir(dir.empty() ? "." : dir.c_str()));
        if (d)
            while (dirent* e = ::readdir(d.get())) it->second.names.Add(e->d_name);
    }
    const FolderNames& names = it->second.names;
    return names.whole() ? std::string(names.Find(name)) : FindCaseVariant(dir, name);
}

void CaseResolver::Added(const std::string& resolvedPath) {
    if (!remember_) return;
    auto slash = resolvedPath.rfind('/');
    std::string dir =
        slash == std::string::npos ? "" : resolvedPath.substr(0, slash == 0 ? 1 : slash);
    std::string name = resolvedPath.substr(slash == std::string::npos ? 0 : slash + 1);
    auto it = folders_.find(dir);
    // one not read is asked or read in full when needed
    if (it == folders_.end() || !it->second.read) return;
    it->second.names.Add(name);
}

std::string_view CaseResolver::FolderNames::At(const Slot& slot) const {
    return std::string_view(names_.data() + slot.at,
                            static_cast<unsigned char>(names_[slot.at - 1]));
}

void CaseResolver::FolderNames::Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.at == 0) continue;
        std::size_t s = slot.hash & mask;
        while (slots_[s].at != 0) s = (s + 1) & mask;
        slots_[s] = slot;
    }
}

void CaseResolver::FolderNames::Add(std::string_view name) {
    if (!whole_ || name.empty()) return;
    // a file name has at most 255 bytes
    if (name.size() > 255 || names_.size() + name.size() + 2 > UINT32_MAX) {
        whole_ = false;
        return;
    }
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    const auto hash = static_cast<std::uint32_t>(LowerHash(name));
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        Slot& slot = slots_[s];
        if (slot.at != 0 && (slot.hash != hash || !SameIgnoringCase(At(slot), name))) continue;
        if (slot.at != 0 && At(slot) <= name) return;
        if (slot.at == 0) ++count_;
        names_.push_back(static_cast<char>(name.size()));
        slot = {static_cast<std::uint32_t>(names_.size()), hash};
        names_.append(name);
        return;
    }
}

std::string_view CaseResolver::FolderNames::Find(std::string_view name) const {
    if (slots_.empty()) return {};
    const std::size_t mask = slots_.size() - 1;
    const auto hash = static_cast<std::uint32_t>(LowerHash(name));
    for (std::size_t s = hash & mask; slots_[s].at != 0; s = (s + 1) & mask)
        if (slots_[s].hash == hash && SameIgnoringCase(At(slots_[s]), name)) return At(slots_[s]);
    return {};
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
    // under a folder of another case the name as given may be there
    if (std::string given = prefix + name; given != path && Exists(given)) {
        exists = true;
        return given;
    }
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
