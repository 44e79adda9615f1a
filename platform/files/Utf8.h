// UTF-8, as pages, titles and the catalogue's text hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlan {

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// cp written as UTF-8 onto out; what is no character (a surrogate half, a
// number beyond U+10FFFF) goes as U+FFFD, so out stays well formed.
void AppendUtf8(std::string& out, std::uint32_t cp);
std::string Utf8(std::uint32_t cp);

struct Utf8Char {
    std::uint32_t cp = 0;
    std::size_t length = 1;  // bytes taken; 1 when not valid
    bool valid = false;
};

// The character whose bytes start at text[at] (at < text.size()). Not valid,
// one byte long, where no well-formed sequence starts: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate half or a number
// beyond U+10FFFF; what to make of that byte is the caller's.
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

}  // namespace vorlan
