#include "platform/files/TextPieces.h"

namespace vorlan {

std::int32_t CountOccurrences(const std::string& text, const std::string& sub) {
    if (sub.empty()) return 0;
    std::int32_t n = 0;
    for (std::size_t p = text.find(sub); p != std::string::npos; p = text.find(sub, p + 1)) ++n;
    return n;
}

std::string Trim(std::string_view s, std::string_view blanks) {
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(blanks) + 1 - b));
}

std::string TrimEnd(std::string_view s, std::string_view blanks) {
    const std::size_t e = s.find_last_not_of(blanks);
    return std::string(s.substr(0, e == std::string_view::npos ? 0 : e + 1));
}

std::size_t UserInfoEnd(std::string_view text, std::size_t scheme) {
    // the last "@" before the authority ends: one pass, as a page's many links ask
    std::size_t at = std::string_view::npos;
    for (std::size_t i = scheme + 3; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' || c == '?' || c == '#') break;
        if (c == '@') at = i;
    }
    return at;
}

std::string StripUserInfo(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t at = UserInfoEnd(url, scheme);
    return at == std::string::npos ? url : url.substr(0, scheme + 3) + url.substr(at + 1);
}

std::string TrimAtNull(const std::string& s) {
    auto p = s.find('\0');
    return p == std::string::npos ? s : s.substr(0, p);
}

std::vector<std::string> SplitAt(const std::string& s, const std::string& sep) {
    std::vector<std::string> out = PiecesEndedBy(s, sep);
    const std::size_t last = s.rfind(sep);
    out.push_back(last == std::string::npos ? s : s.substr(last + sep.size()));
    return out;
}

std::vector<std::string> PiecesEndedBy(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (std::size_t p = s.find(sep); p != std::string::npos; p = s.find(sep, pos)) {
        out.push_back(s.substr(pos, p - pos));
        pos = p + sep.size();
    }
    return out;
}

std::string ToUpperAscii(std::string s) {
    for (char& c : s) c = UpperAscii(c);
    return s;
}

std::string ToLowerAscii(std::string s) {
    for (char& c : s) c = LowerAscii(c);
    return s;
}

std::string CollapseWhitespace(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            out += c;
            space = false;
        }
    }
    return out;
}

}  // namespace vorlan
