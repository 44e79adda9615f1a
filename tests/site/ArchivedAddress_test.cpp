#include "site/ArchivedAddress.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace {

TEST(WebAddressOfArchivePath, TheLinksPathOnTheSiteOfThePageThatLinked) {
    const std::string root = "/home/u/ARC/";
    // The order of siteAddresses counts, since the first match wins; an empty address means the
    // path belongs to no site. The ARCHIVE row guards against comparing the root without its
    // closing slash.
    struct Case {
        const char* path;
        std::vector<std::string> siteAddresses;
        const char* address;
    } cases[] = {
        // the host as the linking page wrote it, www. included
        {"/home/u/ARC/EXAMPLE.COM/news/2004/other.html",
         {"http://www.example.com/news/2004/story.html"},
         "http://www.example.com/news/2004/other.html"},
        {"/home/u/ARC/EXAMPLE.COM/news/",
         {"https://WWW.Example.com/"},
         "https://www.example.com/news/"},
        {"/home/u/ARC/EXAMPLE.COM/a.html", {"www.example.com/"}, "http://www.example.com/a.html"},
        {"/home/u/ARC/EXAMPLE.COM/a.html",
         {"http://user:pw@www.example.com/x"},
         "http://www.example.com/a.html"},
        {"/home/u/ARC/NEWS.EXAMPLE.CO.UK/world/a.html",
         {"http://news.example.co.uk/"},
         "http://news.example.co.uk/world/a.html"},
        // a page of another site, or none: the folder is the host
        {"/home/u/ARC/EXAMPLE.COM/a.html", {"http://www.other.org/"}, "http://example.com/a.html"},
        {"/home/u/ARC/EXAMPLE.COM/a.html", {}, "http://example.com/a.html"},
        // the first of the site's, the linking page before the home
        {"/home/u/ARC/EXAMPLE.COM/a.html",
         {"http://www.other.org/", "https://example.com/"},
         "https://example.com/a.html"},
        {"/home/u/ARC/EXAMPLE.COM/a.html",
         {"http://Example.com/x", "www.example.com/"},
         "http://example.com/a.html"},
        {"/home/u/ARC/EXAMPLE.COM/a.html",
         {"file:///home/u/ARC/EXAMPLE.COM/Index.html"},
         "http://example.com/a.html"},
        {"/home/u/ARC/EXAMPLE.COM", {"http://www.example.com/"}, "http://www.example.com/"},
        // outside any site folder
        {"/home/u/other/a.html", {"http://www.example.com/"}, ""},
        {"/home/u/ARC/", {"http://www.example.com/"}, ""},
        {"/home/u/ARC/../x/a.html", {"http://www.example.com/"}, ""},
        {"/home/u/ARC/EXAMPLE.COM/../../etc/passwd", {"http://www.example.com/"}, ""},
        {"/home/u/ARCHIVE/EXAMPLE.COM/a.html", {"http://www.example.com/"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebAddressOfArchivePath(root, c.path, c.siteAddresses), c.address)
            << c.path << " " << (c.siteAddresses.empty() ? "" : c.siteAddresses[0]);
    // An empty root gives no address, even though every path begins with an empty string.
    EXPECT_EQ(WebAddressOfArchivePath("", "/a/b.html", {"http://www.example.com/"}), "");
}

}  // namespace
}  // namespace vorlan
