// Pages by address and title, for suggestions as an address is typed: the
// text is looked for in every address (its scheme and "www." aside) and
// title at once, in memory, so that a keystroke costs milliseconds at
// 100,000 pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

struct Suggestion {
    std::string address, title;
    bool operator==(const Suggestion&) const = default;
};

// How well a page answers the text typed, best first.
enum class SuggestionRank { kAddressBegins, kAddressHolds, kTitleHolds };

struct RankedSuggestion {
    Suggestion page;
    SuggestionRank rank;
};

// An address as it is typed: trimmed, lower case (ASCII), without its
// scheme and "www.".
std::string BareAddress(const std::string& text);

class AddressIndex {
  public:
    void Add(const std::string& address, const std::string& title);
    void Clear();
    std::size_t size() const { return pages_.size(); }

    // At most `limit` pages whose address or title holds `typed` (any
    // letter case, ASCII), by rank, then the shorter address, then the
    // order added.
    std::vector<RankedSuggestion> Find(const std::string& typed, std::size_t limit) const;

  private:
    std::vector<Suggestion> pages_;
    // Each page's bare address, '\x01', its title in lower case, '\x02':
    // one text searched for all pages.
    std::string text_;
    std::vector<std::uint32_t> starts_;  // of each page's piece in text_
};

}  // namespace vorlan
