#include "site/RobotsTxt.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace {

TEST(RobotsTxt, TheGroupOfTheCrawlerElseEveryone) {
    const std::string text =
        "# the site's rules\n"
        "User-agent: *\n"
        "Disallow: /private/\n"
        "Disallow: /*.pdf$\n"
        "Allow: /private/open/\n"
        "\n"
        "User-agent: OtherBot\n"
        "User-agent: webvorlan\n"
        "Disallow: /news/drafts\n"
        "\n"
        "User-agent: nobody\r\n"
        "Disallow: /\r\n";
    const RobotsTxt everyone(text, "somebot"), me(text, "WebVorlan"), none;
    struct C {
        const char* path;
        bool everyone, me;
    } cases[] = {
        {"/", true, true},
        {"/private/a.html", false, true},
        {"/private/open/a.html", true, true},  // the longer rule decides
        {"/files/report.pdf", false, true},
        {"/files/report.pdf?x=1", true, true},  // "$" is the end
        {"/news/drafts/a.html", true, false},
        {"/news/draftsman.html", true, false},
        {"/News/drafts/a.html", true, true},  // paths keep their case
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(everyone.Allows(c.path), c.everyone);
        EXPECT_EQ(me.Allows(c.path), c.me);
        EXPECT_TRUE(none.Allows(c.path));
    }
    EXPECT_TRUE(RobotsTxt("User-agent: *\nDisallow:\n", "webvorlan").Allows("/a"));
    EXPECT_FALSE(RobotsTxt("user-agent: *\ndisallow: /\n", "webvorlan").Allows("/a"));
    EXPECT_TRUE(RobotsTxt("garbage\n\x01\x02:::\n", "webvorlan").Allows("/a"));
    // many stars that fail late are decided at once
    const RobotsTxt stars("User-agent: *\nDisallow: /" + std::string(60, '*') + "a*b$\n", "x");
    EXPECT_TRUE(stars.Allows("/" + std::string(5000, 'a')));
    EXPECT_FALSE(stars.Allows("/" + std::string(5000, 'a') + "b"));
}

// A robots.txt is obeyed as far as its first 500 KiB, without the line cut
// there; one that could not be read allows nothing.
TEST(RobotsTxt, TheFirstBytesOnlyAndNothingWhenUnread) {
    // text with a comment line added that makes it n bytes long
    auto pad = [](std::string text, std::size_t n) {
        return text + "#" + std::string(n - text.size() - 2, 'c') + "\n";
    };
    const std::string head = "User-agent: *\nDisallow: /early/\n";
    const std::size_t kMax = RobotsTxt::kMaxBytes;
    const std::string late = "Disallow: /late/\n";
    struct C {
        const char* name;
        std::string text;
        bool late, cut;  // whether each is allowed
    } cases[] = {
        {"all within", head + late, false, true},
        {"a rule after the limit", pad(head, kMax) + late, true, true},
        {"a rule ending at the limit", pad(head, kMax - late.size()) + late + "#more\n", false,
         true},
        // "Disallow: /cut" alone would keep out more than the rule does
        {"a rule cut at the limit",
         pad(head, kMax - 14) + "Disallow: /cut/here\n" + std::string(40u << 20, '#'), true, true},
        {"no line end in the first bytes", std::string(kMax + 10, 'x'), true, true},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const RobotsTxt r(c.text, "webvorlan");
        EXPECT_EQ(r.Allows("/early/a.html"), c.text[0] == 'x');
        EXPECT_EQ(r.Allows("/late/a.html"), c.late);
        EXPECT_EQ(r.Allows("/cut/a.html"), c.cut);
    }
    const RobotsTxt none = RobotsTxt::DisallowingAll();
    for (const char* path : {"/", "", "/a.html", "/robots.txt"}) EXPECT_FALSE(none.Allows(path));
}

}  // namespace
}  // namespace vorlan
