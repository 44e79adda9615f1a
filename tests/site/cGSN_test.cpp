#include "site/cGSN.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/files/Module1.h"

namespace vorlan {
namespace {

struct Case {
    const char* url;
    const char* result;
    const char* protocol;
    const char* netRoot;
    const char* folders;
    const char* page;
    const char* root;
    const char* domain;
};

// Each address on a fresh parser.
const Case kCases[] = {
    {"http://www.example.com/news/2004/01/03/story.html", "EXAMPLE.COM", "HTTP://WWW.",
     "EXAMPLE.COM", "NEWS/2004/01/03/", "STORY", "EXAMPLE", "COM"},
    {"www.example.com/", "EXAMPLE.COM", "WWW.", "EXAMPLE.COM", "", "Index", "EXAMPLE", "COM"},
    {"http://www.example.com", "EXAMPLE.COM", "HTTP://WWW.", "EXAMPLE.COM", "", "Index", "EXAMPLE",
     "COM"},
    {"http://www.example.com/archive/", "EXAMPLE.COM", "HTTP://WWW.", "EXAMPLE.COM", "ARCHIVE/",
     "Index", "EXAMPLE", "COM"},
    {"http://news.example.co.uk/world/index.htm", "NEWS.EXAMPLE.CO.UK", "HTTP://",
     "NEWS.EXAMPLE.CO.UK", "WORLD/", "INDEX", "CO", "UK"},
    {"http://www.example.com/search/results.asp?q=a.b", "EXAMPLE.COM", "HTTP://WWW.", "EXAMPLE.COM",
     "SEARCH/", "RESULTS", "EXAMPLE", "COM"},
    {"http://www.example.com/find?x=1", "EXAMPLE.COM", "HTTP://WWW.", "EXAMPLE.COM", "", "FIND?X=1",
     "EXAMPLE", "COM"},
    {"http://www.example.com/cgi/find?x=1/2", "EXAMPLE.COM", "HTTP://WWW.", "EXAMPLE.COM",
     "CGI/FIND?X=1/", "2", "EXAMPLE", "COM"},
    // https twins archive exactly like their http pages.
    {"https://www.example.com/news/2004/01/03/story.html", "EXAMPLE.COM", "HTTPS://WWW.",
     "EXAMPLE.COM", "NEWS/2004/01/03/", "STORY", "EXAMPLE", "COM"},
    {"https://news.example.co.uk/world/", "NEWS.EXAMPLE.CO.UK", "HTTPS://", "NEWS.EXAMPLE.CO.UK",
     "WORLD/", "Index", "CO", "UK"},
    {"HtTp://WwW.Example.Com/Mixed/Case.Page.HTML", "EXAMPLE.COM", "HTTP://WWW.", "EXAMPLE.COM",
     "MIXED/", "CASE", "EXAMPLE", "COM"},
    {"http://www.example.com/news/story", "EXAMPLE.COM", "HTTP://WWW.", "EXAMPLE.COM", "NEWS/",
     "STORY", "EXAMPLE", "COM"},
    {"http://localhost/x.html", "LOCALHOST", "HTTP://", "LOCALHOST", "", "X", "LOCALHOST", ""},
    {"http://127.0.0.1:8080/a/b.html", "127.0.0.1:8080", "HTTP://", "127.0.0.1:8080", "A/", "B",
     "0", "1:8080"},
};

TEST(cGSN, WorkedExamples) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        cGSN p;
        std::string url = c.url;
        EXPECT_EQ(p.GetSiteName(url), c.result);
        EXPECT_EQ(p.Protocol, c.protocol);
        EXPECT_EQ(p.NetRoot, c.netRoot);
        EXPECT_EQ(p.folders, c.folders);
        EXPECT_EQ(p.Page, c.page);
        EXPECT_EQ(p.Root, c.root);
        EXPECT_EQ(p.Domain, c.domain);
        EXPECT_EQ(p.SubFolder, "");
    }
}

TEST(cGSN, UpperCasesCallersStringAsciiOnly) {
    cGSN p;
    std::string url = "http://www.example.com/news/2004/01/03/story.html";
    p.GetSiteName(url);
    EXPECT_EQ(url, "HTTP://WWW.EXAMPLE.COM/NEWS/2004/01/03/STORY.HTML");
    std::string utf8 = "http://www.example.com/caf\xc3\xa9.html";
    p.GetSiteName(utf8);
    EXPECT_EQ(utf8, "HTTP://WWW.EXAMPLE.COM/CAF\xc3\xa9.HTML");
}

TEST(cGSN, NotWebAddressesGiveEmptySiteNameAndKeepEarlierPieces) {
    const char* kNotWeb[] = {"about:blank", "file:///home/ann/ARC/EXAMPLE.COM/INDEX.html",
                             "data:text/html,<p>x", "", "http://", "https://www.", "www.",
                             "http:///nohost.html", "ftp://www.example.com/x.html",
                             // a prefix standing later in the address is no prefix
                             "file:///redirect?to=http://www.example.com/a.html"};
    for (const char* u : kNotWeb) {
        SCOPED_TRACE(u);
        cGSN p;
        std::string first = "http://www.example.com/news/story.html";
        p.GetSiteName(first);
        std::string url = u;
        EXPECT_EQ(p.GetSiteName(url), "");
        EXPECT_EQ(p.Root, "");
        EXPECT_EQ(p.folders, "");
        EXPECT_EQ(p.Page, "");
        EXPECT_EQ(p.SubFolder, "");
    }
    cGSN p;
    std::string first = "http://www.example.com/news/story.html";
    p.GetSiteName(first);
    std::string blank = "about:blank";
    p.GetSiteName(blank);
    EXPECT_EQ(p.Protocol, "HTTP://WWW.");
    EXPECT_EQ(p.NetRoot, "EXAMPLE.COM");
    EXPECT_EQ(p.Domain, "COM");
}

TEST(cGSN, ShortAddressAfterLongLeavesNothingBehind) {
    cGSN p;
    std::string a = "http://www.example.com/news/2004/01/03/story.html";
    p.GetSiteName(a);
    std::string b = "www.example.org";
    EXPECT_EQ(p.GetSiteName(b), "EXAMPLE.ORG");
    EXPECT_EQ(p.folders, "");
    EXPECT_EQ(p.Page, "Index");
    EXPECT_EQ(p.Protocol, "WWW.");
}

TEST(cGSN, HttpAndWwwFormsOfOneSiteAgree) {
    cGSN p;
    std::string a = "http://www.example.com", b = "www.example.com/",
                c = "https://www.example.com/";
    std::string sa = p.GetSiteName(a), na = p.NetRoot, pa = p.Page;
    std::string sb = p.GetSiteName(b), nb = p.NetRoot, pb = p.Page;
    std::string sc = p.GetSiteName(c);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(sa, sc);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(pa, pb);
}

// The cut as its pieces are defined: split at "/", then the host at ".".
struct Pieces {
    std::string result, url, protocol, netRoot, folders, page, root, domain;
    bool operator==(const Pieces&) const = default;
};

void PrintTo(const Pieces& p, std::ostream* os) {
    for (const std::string* f :
         {&p.result, &p.url, &p.protocol, &p.netRoot, &p.folders, &p.page, &p.root, &p.domain})
        *os << "[" << *f << "]";
}

Pieces ReferenceCut(std::string url, Pieces before) {
    Pieces p = before;
    p.result.clear();
    p.root.clear();
    p.folders.clear();
    p.page.clear();
    if (const std::size_t hash = url.find('#'); hash != std::string::npos) url.erase(hash);
    url = ToUpperAscii(StripUserInfo(url));
    p.url = url;
    std::size_t n = 0;
    for (const char* prefix : {"HTTP://WWW.", "HTTPS://WWW.", "HTTP://", "HTTPS://", "WWW."})
        if (url.rfind(prefix, 0) == 0) {
            n = std::string(prefix).size();
            break;
        }
    if (n == 0 || n == url.size()) return p;
    std::vector<std::string> s = SplitAt(url.substr(n), "/");
    if (s[0].empty()) return p;
    p.protocol = url.substr(0, n);
    if (s.size() == 1) s.emplace_back();
    const std::size_t k = s.size() - 1;
    p.netRoot = s[0];
    for (std::size_t i = 1; i < k; ++i) p.folders += s[i] + "/";
    p.page = s[k].empty() ? "Index" : s[k].substr(0, s[k].find('.'));
    if (s[0].find('.') != std::string::npos) {
        std::vector<std::string> l = SplitAt(s[0], ".");
        const std::size_t m = l.size() - 1;
        p.domain = l[m];
        p.root = l[m - 1];
        std::string sub;
        for (std::size_t i = 0; i + 1 < m; ++i) sub += l[i] + ".";
        p.result = sub + p.root + "." + p.domain;
    } else {
        p.root = s[0];
        p.domain.clear();
        p.result = p.root;
    }
    return p;
}

// Addresses of every shape, one after another on one parser (whose pieces
// an address that is none leaves as they were): cut as the pieces say.
TEST(cGSN, CutsAsTheSplitAtEachSeparatorDoes) {
    std::mt19937 random(1);
    const std::vector<std::string> parts = {
        "http://", "https://", "www.",   "HTTP://WWW.", "a", "B",    ".", "..",
        "/",       "//",       "?q=1/2", "#f",          "@", "u:p@", "-", "x.html"};
    cGSN parser;
    Pieces last;
    for (int round = 0; round < 20000; ++round) {
        std::string url;
        const int count = static_cast<int>(random() % 7);
        for (int k = 0; k < count; ++k) url += parts[random() % parts.size()];
        const Pieces want = ReferenceCut(url, last);
        std::string given = url;
        Pieces got;
        got.result = parser.GetSiteName(given);
        got.url = given;
        got.protocol = parser.Protocol;
        got.netRoot = parser.NetRoot;
        got.folders = parser.folders;
        got.page = parser.Page;
        got.root = parser.Root;
        got.domain = parser.Domain;
        ASSERT_EQ(got, want) << url;
        EXPECT_TRUE(parser.SubFolder.empty());
        last = got;
    }
}

}  // namespace
}  // namespace vorlan
