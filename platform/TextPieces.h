// The text helpers every part cuts and compares text with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
inline char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// s cut at every occurrence of sep: n occurrences give n + 1 pieces.
std::vector<std::string> SplitAt(const std::string& s, const std::string& sep);
// The entries of a list in which each entry ends with sep; text after the
// last sep is no entry.
std::vector<std::string> PiecesEndedBy(const std::string& s, const std::string& sep);

std::string ToUpperAscii(std::string s);
std::string ToLowerAscii(std::string s);
std::string TrimAtNull(const std::string& s);
// Runs of HTML blanks made one space, none at either end.
std::string CollapseWhitespace(const std::string& s);
std::int32_t CountOccurrences(const std::string& text, const std::string& sub);

}  // namespace vorlan
