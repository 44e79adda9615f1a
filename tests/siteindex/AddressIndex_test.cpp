#include "siteindex/AddressIndex.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace {

TEST(AddressIndex, AddressesThatBeginWithTheTextFirstThenThoseThatHoldItThenTitles) {
    AddressIndex index;
    index.Add("http://www.example.com/news/2004/story.html", "City council approves the bridge");
    index.Add("http://www.example.com/", "The Example Courier");
    index.Add("https://example.com/sports/news.html", "Sports NEWS");
    index.Add("http://www.other.org/a.html", "Harbour news from example.com");
    index.Add("http://www.example.com/\x01odd\x02.html", "marks \x01 in a title");
    using R = SuggestionRank;
    struct Case {
        const char* typed;
        std::vector<std::pair<std::string, R>> found;
    } cases[] = {
        {"www.example.com/",
         {{"http://www.example.com/", R::kAddressBegins},
          {"http://www.example.com/\x01odd\x02.html", R::kAddressBegins},
          {"https://example.com/sports/news.html", R::kAddressBegins}}},
        {"HTTP://EXAMPLE.COM/N",
         {{"http://www.example.com/news/2004/story.html", R::kAddressBegins}}},
        {"news",
         {{"https://example.com/sports/news.html", R::kAddressHolds},
          {"http://www.example.com/news/2004/story.html", R::kAddressHolds},
          {"http://www.other.org/a.html", R::kTitleHolds}}},
        {"example.com/s", {{"https://example.com/sports/news.html", R::kAddressBegins}}},
        {"courier", {{"http://www.example.com/", R::kTitleHolds}}},
        // no text runs from the address on into the title
        {"story.htmlcity", {}},
        {"story.html\x01city", {}},
        {"odd.html", {{"http://www.example.com/\x01odd\x02.html", R::kAddressHolds}}},
        {"nowhere", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::pair<std::string, R>> got;
        for (const RankedSuggestion& r : index.Find(c.typed, 3))
            got.push_back({r.page.address, r.rank});
        EXPECT_EQ(got, c.found);
    }
    // Three pages hold "news". A limit of zero gives an empty result, not an unlimited one.
    EXPECT_EQ(index.Find("news", 1).size(), 1u);
    EXPECT_EQ(index.Find("news", 0).size(), 0u);
    EXPECT_EQ(index.Find("courier", 1).at(0).page.title, "The Example Courier");
    index.Clear();
    EXPECT_TRUE(index.Find("www.example.com/", 3).empty());
}

TEST(AddressIndex, BareAddress) {
    for (auto [typed, bare] :
         {std::pair<const char*, const char*>{"  HTTP://WWW.Example.com/A ", "example.com/a"},
          {"https://www.x.org", "x.org"},
          {"www.", ""},
          {"ftp://www.x.org", "ftp://www.x.org"},
          {"harbour bridge", "harbour bridge"}})
        EXPECT_EQ(BareAddress(typed), bare) << typed;
}

}  // namespace
}  // namespace vorlan
