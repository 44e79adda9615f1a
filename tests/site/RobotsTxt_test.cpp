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

}  // namespace
}  // namespace vorlan
