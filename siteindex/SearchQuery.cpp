#include "siteindex/SearchQuery.h"

#include "siteindex/ArchiveCatalogue.h"

namespace vorlan {

namespace {

// Control characters (NUL too) part words as blanks do.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
}

bool HasWordCharacter(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
            return true;
    return false;
}

struct Piece {
    SearchTerm term;
    bool isOr = false;
};

// A string of the index's syntax: inside, a quote is doubled.
std::string Quoted(const SearchTerm& t) {
    std::string out = "\"";
    for (char c : t.text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    if (t.prefix) out += '*';
    return out;
}

}  // namespace

std::vector<SearchTerm> ParseSearch(const std::string& text) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < text.size() && pieces.size() < 2 * kMaxSearchTerms;) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        Piece p;
        if (text[i] == '-' && i + 1 < text.size() && !IsBlank(text[i + 1])) {
            p.term.exclude = true;
            ++i;
        }
        std::string raw;
        if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            raw = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? text.size() : end + 1;
            // "harbour bri"*: its last word a beginning
            for (; i < text.size() && text[i] == '*'; ++i) p.term.prefix = true;
        } else {
            std::size_t end = i;
            while (end < text.size() && !IsBlank(text[end]) && text[end] != '"') ++end;
            raw = text.substr(i, end - i);
            i = end;
            if (raw == "OR" && !p.term.exclude) {
                p.isOr = true;
                pieces.push_back(p);
                continue;
            }
            while (!raw.empty() && raw.back() == '*') {
                raw.pop_back();
                p.term.prefix = true;
            }
        }
        for (char& c : raw)
            if (IsBlank(c)) c = ' ';
        if (!HasWordCharacter(raw)) continue;
        p.term.text = IndexedText(raw);
        pieces.push_back(p);
    }
    std::vector<SearchTerm> terms;
    for (std::size_t k = 0; k < pieces.size() && terms.size() < kMaxSearchTerms; ++k) {
        if (!pieces[k].isOr) {
            terms.push_back(pieces[k].term);
            continue;
        }
        // an operator only between two terms that are looked for
        if (!terms.empty() && !terms.back().exclude && k + 1 < pieces.size() &&
            !pieces[k + 1].isOr && !pieces[k + 1].term.exclude)
            terms.back().orNext = true;
    }
    if (!terms.empty()) terms.back().orNext = false;
    return terms;
}

std::string FullTextQuery(const std::string& text) {
    const std::vector<SearchTerm> terms = ParseSearch(text);
    // the terms wanted, a run joined by OR as one group; a term to leave
    // out ends a run
    std::vector<std::vector<std::string>> groups;
    std::string leftOut;
    bool joinNext = false;
    for (const SearchTerm& t : terms) {
        if (t.exclude) {
            leftOut += " NOT " + Quoted(t);
            joinNext = false;
            continue;
        }
        if (joinNext && !groups.empty())
            groups.back().push_back(Quoted(t));
        else
            groups.push_back({Quoted(t)});
        joinNext = t.orNext;
    }
    std::string wanted;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const bool grouped = groups[k].size() > 1;
        // the index joins two phrases by a blank, but a group only by AND
        if (k > 0) wanted += grouped || groups[k - 1].size() > 1 ? " AND " : " ";
        if (grouped) wanted += '(';
        for (std::size_t i = 0; i < groups[k].size(); ++i)
            wanted += (i ? " OR " : "") + groups[k][i];
        if (grouped) wanted += ')';
    }
    if (wanted.empty()) return {};
    if (leftOut.empty()) return wanted;
    // NOT binds closer than the words around it
    return "(" + wanted + ")" + leftOut;
}

}  // namespace vorlan
