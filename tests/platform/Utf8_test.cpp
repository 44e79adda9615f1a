#include "platform/files/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlan {
namespace {

TEST(Utf8, EveryLengthBothWays) {
    const struct {
        std::uint32_t cp;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(Utf8(c.cp), c.bytes);
        const Utf8Char u = DecodeUtf8(c.bytes + "z", 0);
        EXPECT_TRUE(u.valid);
        EXPECT_EQ(u.cp, c.cp);
        EXPECT_EQ(u.length, c.bytes.size());
    }
    // what is no character is written as U+FFFD
    for (std::uint32_t cp : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu})
        EXPECT_EQ(Utf8(cp), "\xEF\xBF\xBD") << cp;
    std::string out = "a";
    AppendUtf8(out, 0xE9);
    EXPECT_EQ(out, "a\xC3\xA9");
}

TEST(Utf8, WhatIsNotWellFormedIsOneByteNotValid) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a stray continuation byte", "\x80"},
        {"a lead byte at the end", "\xC3"},
        {"a sequence cut short", "\xE2\x82"},
        {"a lead byte before ASCII",
         "\xC3"
         "A"},
        {"a lead byte before a lead byte", "\xE2\xE2\x82\xAC"},
        {"overlong two bytes", "\xC0\x80"},
        {"overlong two bytes of A", "\xC1\x81"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"overlong four bytes", "\xF0\x80\x80\xAF"},
        {"a surrogate half", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"a lead byte of nothing", "\xF5\x80\x80\x80"},
        {"0xFF", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Char u = DecodeUtf8(c.bytes, 0);
        EXPECT_FALSE(u.valid);
        EXPECT_EQ(u.length, 1u);
    }
    // read on from where it stands
    const std::string text = "x\xC3\xA9\xE2\x82\xAC";
    EXPECT_EQ(DecodeUtf8(text, 1).cp, 0xE9u);
    EXPECT_EQ(DecodeUtf8(text, 3).cp, 0x20ACu);
    EXPECT_FALSE(DecodeUtf8(text, 2).valid);
}

}  // namespace
}  // namespace vorlan
