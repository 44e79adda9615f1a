// What a user types into a search box, read as a search box reads it, and
// written as an expression of the full-text index in which every term is a
// quoted string: the user's text never reaches the index's own syntax.
//
//   harbour bridge      pages holding both
//   "harbour bridge"    the words one after the other
//   harb*               words beginning so
//   harbour OR port     either (OR in capitals, between two terms)
//   -ferry  -"old pier" pages holding it are left out
#pragma once

#include <string>
#include <vector>

namespace vorlan {

struct SearchTerm {
    std::string text;      // as the index stores text (CJK spaced out)
    bool prefix = false;   // word*
    bool exclude = false;  // -word
    bool orNext = false;   // OR between this term and the next
};

// At most this many terms are taken; the rest of a longer text is dropped.
inline constexpr std::size_t kMaxSearchTerms = 64;

// The terms of text, in order; pieces holding no letter or digit are
// dropped (a lone "*", "-", "^" or quote), so is an OR that stands between
// no two terms (it is then no word either).
std::vector<SearchTerm> ParseSearch(const std::string& text);

// The index's expression for text: empty when nothing is searched for
// (no term, or terms to leave out only).
std::string FullTextQuery(const std::string& text);

}  // namespace vorlan
