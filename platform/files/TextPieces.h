// The text helpers every part cuts and compares text with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// s without any of `blanks` at its ends; TrimEnd at its end only.
std::string Trim(std::string_view s, std::string_view blanks = " ");
std::string TrimEnd(std::string_view s, std::string_view blanks = " ");
inline bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Where the user name and password sit in the address whose "://" is at
// `scheme`: the offset after "://" and that of the "@" ending them, or
// npos when the address has none.
std::size_t UserInfoEnd(std::string_view text, std::size_t scheme);
// url without its user name and password.
std::string StripUserInfo(const std::string& url);

}  // namespace vorlan
