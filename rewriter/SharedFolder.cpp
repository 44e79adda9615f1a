#include "rewriter/SharedFolder.h"

#include <algorithm>
#include <cstdint>

#include "platform/files/Module1.h"

namespace vorlan {

namespace {

// Characters that end a file name inside a reference.
bool EndsName(char c) {
    return c == '"' || c == '\'' || c == ')' || c == ' ' || c == '>' || c == '?' || c == '#' ||
           c == ',' || c == '\t';
}

}  // namespace

std::string DistinctName(const std::string& name, const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    static const char* hex = "0123456789abcdef";
    std::string tag;
    for (int i = 0; i < 8; ++i) tag += hex[(h >> (60 - 4 * i)) & 15];
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "-" + tag;
    return name.substr(0, dot) + "-" + tag + name.substr(dot);
}

std::string StoreShared(const std::string& folder, const std::string& name,
                        const std::string& bytes) {
    CaseResolver resolver;
    return StoreShared(folder, name, bytes, resolver);
}

std::string StoreShared(const std::string& folder, const std::string& name,
                        const std::string& bytes, CaseResolver& resolver) {
    // the locator makes the shared folders with the site folder only: one
    // removed since, or a site folder made by hand, would fail every store
    if (!IsFolder(folder)) CreateFolders(folder, &resolver);
    // never replacing: another run may be storing its own file of that name
    bool taken;
    resolver.Resolve(folder + name, taken);
    if (!taken && CreateTextFile(folder + name, bytes, resolver)) return name;
    if (HoldsText(folder + name, bytes, resolver)) return name;
    std::string other = DistinctName(name, bytes);
    if (!HoldsText(folder + other, bytes, resolver) &&
        !CreateTextFile(folder + other, bytes, resolver) &&
        !HoldsText(folder + other, bytes, resolver))
        WriteTextFile(folder + other, bytes, resolver);  // a damaged copy of these bytes
    return other;
}

void RenameReferences(std::string& text, const std::string& marker,
                      const std::map<std::string, std::string>& renamed) {
    ReferenceRenames(renamed).Apply(text, marker);
}

ReferenceRenames::ReferenceRenames(const std::map<std::string, std::string>& renamed)
    : renamed_(renamed) {
    for (const auto& [from, to] : renamed_) longest_ = std::max(longest_, from.size());
}

void ReferenceRenames::Apply(std::string& text, const std::string& marker) const {
    if (renamed_.empty() || text.find(marker) == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t last = 0;
    std::string name;
    for (std::size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p)) {
        const std::size_t start = p + marker.size();
        p = start;
        // The old names the text holds here all start it: the first of them
        // in the map's order is the shortest. Tried at each end a name may
        // have, shortest first, while some name starts with what lies before.
        const std::size_t most = std::min(text.size(), start + longest_);
        for (std::size_t end = start; end <= most; ++end) {
            if (end < text.size() && !EndsName(text[end])) continue;
            name.assign(text, start, end - start);
            const auto it = renamed_.lower_bound(name);
            if (it == renamed_.end() || it->first.compare(0, name.size(), name) != 0) break;
            if (it->first.size() != name.size()) continue;
            out.append(text, last, start - last);
            out += it->second;
            last = p = end;
            break;
        }
    }
    out.append(text, last, std::string::npos);
    text = std::move(out);
}

}  // namespace vorlan
