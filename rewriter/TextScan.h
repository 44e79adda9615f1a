// Text searches of the line scans.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace vorlan::scan {

constexpr std::size_t npos = std::string::npos;

inline char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Position of needle (given in upper case, starting with '<') in hay at or
// after from, ASCII letter case ignored: the scans' tests on an upper-case copy.
inline std::size_t IFind(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    const std::size_t n = needle.size();
    while (from + n <= hay.size()) {
        const void* p = std::memchr(hay.data() + from, needle[0], hay.size() - from - n + 1);
        if (!p) return npos;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(p) - hay.data());
        std::size_t k = 1;
        while (k < n && Upper(hay[at + k]) == needle[k]) ++k;
        if (k == n) return at;
        from = at + 1;
    }
    return npos;
}

inline bool Contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != npos;
}

inline void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t p = s.find(from);
    if (p == npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t last = 0;
    for (; p != npos; p = s.find(from, last)) {
        out.append(s, last, p - last);
        out.append(to);
        last = p + from.size();
    }
    out.append(s, last, npos);
    s = std::move(out);
}

}  // namespace vorlan::scan
