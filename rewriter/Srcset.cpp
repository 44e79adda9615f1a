#include "rewriter/Srcset.h"

namespace vorlan {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

std::vector<SrcsetCandidate> ParseSrcset(std::string_view s) {
    std::vector<SrcsetCandidate> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (IsBlank(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        SrcsetCandidate c;
        c.urlAt = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        std::size_t end = i;
        if (s[end - 1] == ',') {
            // the commas end the candidate: it has no descriptors
            while (end > c.urlAt && s[end - 1] == ',') --end;
        } else {
            const std::size_t from = i;
            // a comma in parentheses is the descriptor's; they do not nest
            bool inParens = false;
            while (i < s.size() && (s[i] != ',' || inParens)) {
                if (s[i] == '(') inParens = true;
                if (s[i] == ')') inParens = false;
                ++i;
            }
            std::size_t a = from, b = i;
            while (a < b && IsBlank(s[a])) ++a;
            while (b > a && IsBlank(s[b - 1])) --b;
            c.descriptor = std::string(s.substr(a, b - a));
        }
        c.urlLength = end - c.urlAt;
        c.url = std::string(s.substr(c.urlAt, c.urlLength));
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace vorlan
