#include "shell/CrawlFrontier.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace {

std::vector<std::string> Drain(CrawlFrontier& f, std::vector<int>* depths = nullptr) {
    std::vector<std::string> out;
    while (auto p = f.Next()) {
        out.push_back(p->address);
        if (depths) depths->push_back(p->depth);
    }
    return out;
}

TEST(CrawlFrontier, BreadthFirstOnTheStartSiteEachArchiveNameOnce) {
    CrawlFrontier f(2, 0);
    f.AddStart("http://www.example.com/index.html");
    ASSERT_EQ(Drain(f), std::vector<std::string>{"http://www.example.com/index.html"});
    f.AddFound({"http://www.example.com/news/a.html", "www.example.com/news/",
                "http://example.com/NEWS/A.HTML",           // the same archive name
                "http://www.notexample.com/b.html",         // a site whose name holds it
                "http://evil.test/www.example.com/c.html",  // another site
                "http://sports.example.com/d.html",         // another site folder
                "http://www.example.com/find?x=1",          // a query page
                "http://www.example.com/news/a.html#part",  // a place in a page seen
                "http://user:pw@www.example.com/e.html", ""},
               0);
    std::vector<int> depths;
    EXPECT_EQ(Drain(f, &depths), (std::vector<std::string>{"http://www.example.com/news/a.html",
                                                           "http://www.example.com/news/",
                                                           "http://www.example.com/e.html"}));
    EXPECT_EQ(depths, (std::vector<int>{1, 1, 1}));
    f.AddFound({"http://www.example.com/deep.html"}, 1);
    f.AddFound({"http://www.example.com/deeper.html"}, 2);  // beyond the depth
    EXPECT_EQ(Drain(f), std::vector<std::string>{"http://www.example.com/deep.html"});
    EXPECT_EQ(f.found(), 5u);
}

TEST(CrawlFrontier, PagesNamedAlikeUpToTheFirstDotAreEachCrawled) {
    CrawlFrontier f(1, 0);
    f.AddStart("http://www.example.com/news/");
    Drain(f);
    f.AddFound(
        {"http://www.example.com/news/story.0.html", "http://www.example.com/news/story.1.html",
         "http://example.com/NEWS/STORY.1.HTML", "http://www.example.com/news/story.html",
         "http://www.example.com/news/index.html"},  // the start page itself
        0);
    EXPECT_EQ(Drain(f), (std::vector<std::string>{"http://www.example.com/news/story.0.html",
                                                  "http://www.example.com/news/story.1.html",
                                                  "http://www.example.com/news/story.html"}));
}

TEST(CrawlFrontier, IndexQueriesGoToTheHostTheStartPageWasReachedBy) {
    CrawlFrontier f(1, 0);
    f.AddStart("http://news.example.org/");
    Drain(f);
    f.AddFound({"www.news.example.org/world/", "http://www.news.example.org/world/"}, 0);
    EXPECT_EQ(Drain(f), std::vector<std::string>{"http://news.example.org/world/"});
}

TEST(CrawlFrontier, RobotsAndTheLimit) {
    CrawlFrontier f(1, 3);
    f.AddStart("http://www.example.com/");
    f.AddStart("http://www.example.com/two.html");
    f.SetRobots("EXAMPLE.COM", RobotsTxt("User-agent: *\nDisallow: /private/\n", "webvorlan"));
    Drain(f);
    f.AddFound({"http://www.example.com/private/a.html", "http://www.example.com/p1.html",
                "http://www.example.com/p2.html", "http://www.example.com/private/a.html"},
               0);
    // the limit counts the start pages too; robots.txt keeps one out
    EXPECT_EQ(Drain(f), std::vector<std::string>{"http://www.example.com/p1.html"});
    EXPECT_EQ(f.disallowed(), 1u);
    EXPECT_EQ(f.started(), 3u);
}

}  // namespace
}  // namespace vorlan
