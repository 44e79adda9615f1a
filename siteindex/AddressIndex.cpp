/*
 * Keeps the lower-case address and title of each page in one long string and answers typed text by
 * a substring search over it. Add appends a page's piece and notes its start offset; Find turns a
 * hit's offset back into a page number, ranks it and copies out the best pages. pages_ and starts_
 * run in step, one entry a page, so they are filled and cleared together.
 */
#include "siteindex/AddressIndex.h"

#include <algorithm>

#include "platform/files/TextPieces.h"

namespace vorlan {

namespace {
constexpr char kTitleMark = '\x01';
constexpr char kPageEnd = '\x02';

// Both marks are taken out of indexed and typed text alike, so a mark in text_ is always a
// separator and no hit can run from an address into its title or the next page.
std::string Without(std::string s, char a, char b) {
    std::erase_if(s, [&](char c) { return c == a || c == b; });
    return s;
}
}  // namespace

std::string BareAddress(const std::string& text) {
    std::string bare = ToLowerAscii(Trim(text, " \t\r\n"));
    for (const char* scheme : {"https://", "http://"})
        if (bare.rfind(scheme, 0) == 0) {
            bare.erase(0, std::char_traits<char>::length(scheme));
            break;
        }
    if (bare.rfind("www.", 0) == 0) bare.erase(0, 4);
    return bare;
}

void AddressIndex::Add(const std::string& address, const std::string& title) {
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_ += Without(BareAddress(address), kTitleMark, kPageEnd);
    text_ += kTitleMark;
    text_ += Without(ToLowerAscii(title), kTitleMark, kPageEnd);
    text_ += kPageEnd;
    pages_.push_back({address, title});
}

void AddressIndex::Clear() {
    pages_.clear();
    text_.clear();
    starts_.clear();
}

std::vector<RankedSuggestion> AddressIndex::Find(const std::string& typed,
                                                 std::size_t limit) const {
    const std::string want = Without(BareAddress(typed), kTitleMark, kPageEnd);
    std::vector<RankedSuggestion> out;
    if (want.empty() || limit == 0) return out;
    struct Hit {
        std::size_t page;
        SuggestionRank rank;
    };
    std::vector<Hit> hits;
    std::size_t page = 0;
    // With starts_ 0, 20, 45 and a hit at 30, upper_bound gives index 2, and one less is page 1.
    // Hits only move forward, so the lookup can begin at the last hit's page.
    for (std::size_t at = text_.find(want); at != std::string::npos;) {
        // the page the hit lies in: starts_ ascends
        page = static_cast<std::size_t>(
                   std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(page),
                                    starts_.end(), static_cast<std::uint32_t>(at)) -
                   starts_.begin()) -
               1;
        const std::size_t start = starts_[page];
        const std::size_t title = text_.find(kTitleMark, start);
        const std::size_t end = text_.find(kPageEnd, title);
        hits.push_back({page, at == start  ? SuggestionRank::kAddressBegins
                              : at < title ? SuggestionRank::kAddressHolds
                                           : SuggestionRank::kTitleHolds});
        // one hit a page: the first is its best
        at = text_.find(want, end + 1);
    }
    // partial_sort keeps no order among equals, so the page number settles the last tie.
    const auto better = [this](const Hit& a, const Hit& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        const std::size_t la = pages_[a.page].address.size(), lb = pages_[b.page].address.size();
        if (la != lb) return la < lb;
        return a.page < b.page;
    };
    const std::size_t kept = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(),
                      better);
    for (std::size_t i = 0; i < kept; ++i) out.push_back({pages_[hits[i].page], hits[i].rank});
    return out;
}

}  // namespace vorlan
