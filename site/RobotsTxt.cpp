#include "site/RobotsTxt.h"

#include <sstream>
#include <string_view>

#include "platform/files/TextPieces.h"

namespace vorlan {

namespace {

// Whether pattern matches the start of path ("*" any run, "$" the end). One
// pass that goes back only to the last "*": a hostile pattern of many stars
// costs length times length, never more.
bool Matches(const std::string& pattern, const std::string& path) {
    const bool anchored = !pattern.empty() && pattern.back() == '$';
    const std::string_view p = std::string_view(pattern).substr(0, pattern.size() - anchored);
    std::size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
    for (;;) {
        if (i < p.size() && p[i] == '*') {
            star = i++;
            mark = j;
        } else if (i == p.size() && (!anchored || j == path.size())) {
            return true;
        } else if (i < p.size() && j < path.size() && p[i] == path[j]) {
            ++i;
            ++j;
        } else if (star != std::string_view::npos && mark < path.size()) {
            i = star + 1;
            j = ++mark;
        } else {
            return false;
        }
    }
}

// The part of text that is obeyed: its first kMaxBytes, without a last
// line cut short there (a rule cut short says something else).
std::string Readable(const std::string& text) {
    if (text.size() <= RobotsTxt::kMaxBytes) return text;
    const std::size_t nl = text.rfind('\n', RobotsTxt::kMaxBytes - 1);
    return nl == std::string::npos ? std::string() : text.substr(0, nl + 1);
}

}  // namespace

RobotsTxt RobotsTxt::DisallowingAll() {
    RobotsTxt r;
    r.rules_.push_back({"/", false});
    return r;
}

RobotsTxt::RobotsTxt(const std::string& text, const std::string& productToken) {
    const std::string token = ToLowerAscii(productToken);
    std::vector<Rule> mine, anyone;
    bool mineFound = false;
    // the agents of the group being read, and whether its rules began
    bool forMe = false, forAnyone = false, inRules = false;
    std::istringstream in(Readable(text));
    for (std::string line; std::getline(in, line);) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string field = ToLowerAscii(Trim(line.substr(0, colon), " \t\r"));
        const std::string value = Trim(line.substr(colon + 1), " \t\r");
        if (field == "user-agent") {
            if (inRules) forMe = forAnyone = inRules = false;  // a new group
            const std::string agent = ToLowerAscii(value);
            if (agent == "*") forAnyone = true;
            if (!token.empty() && agent == token) forMe = mineFound = true;
        } else if (field == "allow" || field == "disallow") {
            inRules = true;
            if (value.empty()) continue;  // "Disallow:" allows all
            const Rule rule{value, field == "allow"};
            if (forMe) mine.push_back(rule);
            if (forAnyone) anyone.push_back(rule);
        }
    }
    rules_ = mineFound ? mine : anyone;
}

bool RobotsTxt::Allows(const std::string& path) const {
    const std::string p = path.empty() ? "/" : path;
    std::size_t best = 0;
    bool allowed = true;
    for (const Rule& r : rules_) {
        if (!Matches(r.pattern, p)) continue;
        // the longest pattern decides; of two as long, Allow
        if (r.pattern.size() > best || (r.pattern.size() == best && r.allow)) {
            best = r.pattern.size();
            allowed = r.allow;
        }
    }
    return allowed;
}

}  // namespace vorlan
