#include <gtest/gtest.h>

#include <random>

#include "platform/files/Module1.h"
#include "siteindex/SiteLinkIndex.h"
#include "siteindex/cMakeIndexQueries.h"

namespace vorlan {
namespace {

struct IndexCase {
    const char* name;
    std::vector<std::string> links;  // the final empty entry is added
    std::int32_t depth;
    const char* root;
    const char* expected;
};

TEST(SiteLinkIndex, Table) {
    const IndexCase cases[] = {
        {"worked example of the story page",
         {"http://www.example.com/news/2004/01/a.html",
          "http://www.example.com/news/2004/other.html", "http://www.example.com/index.html",
          "http://sports.example.com/news/2004/01/c.html",
          "http://www.example.com/a/b/c/d/e/f/deep.html",
          "http://www.example.com/news/2004/01/b.html"},
         3,
         "EXAMPLE.COM",
         "~!~NEWS/2004/01/|~!~OTHER|INDEX|DEEP|~!~SPORTS.EXAMPLE.COM|"},
        {"other site in the window twice, folder once",
         {"http://www.example.com/news/2004/01/a.html",
          "http://www.example.com/news/2004/01/z.html", "http://sports.example.com/x/y/z/q.html",
          "http://sports.example.com/x/y/z/r.html"},
         3,
         "EXAMPLE.COM",
         "~!~NEWS/2004/01/|~!~~!~SPORTS.EXAMPLE.COM|SPORTS.EXAMPLE.COM|"},
        {"page names are substring-tested",
         {"http://www.example.com/story1.html", "http://www.example.com/story.html"},
         3,
         "EXAMPLE.COM",
         "~!~~!~STORY1|~!~"},
        {"folders are substring-tested",
         {"http://www.example.com/news/2004/a.html", "http://www.example.com/2004/b.html"},
         1,
         "EXAMPLE.COM",
         "~!~NEWS/2004/|~!~~!~"},
        {"extensions, queries and letter case",
         {"http://www.example.com/news/x.htm", "http://www.example.com/news/2004/01/A.HTML",
          "http://www.example.com/news/2004/02/a.html?x=1",
          " http://www.example.com/a/b/c/d/e/g/f.Html "},
         3,
         "EXAMPLE.COM",
         "~!~NEWS/2004/01/|NEWS/2004/02/|~!~F|~!~"},
        {"other site outside the window adds its page",
         {"http://sports.example.com/scores.html"},
         3,
         "EXAMPLE.COM",
         "~!~~!~SCORES|~!~"},
        {"no www. is the same site",
         {"http://example.com/news/2004/01/a.html"},
         3,
         "EXAMPLE.COM",
         "~!~NEWS/2004/01/|~!~~!~"},
        {"https twin is the same site",
         {"https://www.example.com/news/2004/01/a.html"},
         3,
         "EXAMPLE.COM",
         "~!~NEWS/2004/01/|~!~~!~"},
        {"no links", {}, 3, "EXAMPLE.COM", "~!~~!~~!~"},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> links = c.links;
        links.emplace_back();
        cGSN parser;
        EXPECT_EQ(BuildSiteLinkIndex(parser, links, c.root, c.depth), c.expected);
    }
}

// A page of thousands of links is placed in parts; its index is the one the
// links make taken one after another with the plain substring test, and the
// parser holds the last link parsed even when no later part parsed one.
TEST(SiteLinkIndex, APageOfManyLinksIndexesAsItsLinksOneByOne) {
    const std::string root = "EXAMPLE.COM";
    const std::int32_t depth = 2;
    auto plain = [&](const std::vector<std::string>& links) {
        std::string F, P, S;
        for (std::size_t i = 0; i + 1 < links.size(); ++i) {
            std::string a = Trim(links[i]);
            if (auto q = a.find('?'); q != std::string::npos) a.erase(q);
            if (a.size() < 5 || ToUpperAscii(a.substr(a.size() - 5)) != ".HTML") continue;
            cGSN g;
            const std::string site = g.GetSiteName(a);
            const std::int32_t e = CountOccurrences(g.folders, "/");
            std::string& list = e > depth + 2 || e < depth || (site == root && g.folders.empty())
                                    ? P
                                : site == root ? F
                                               : S;
            const std::string entry = &list == &S ? site : &list == &P ? g.Page : g.folders;
            if (&list == &S || (!entry.empty() && !ListContains(list, entry))) list += entry + "|";
        }
        return "~!~" + F + "~!~" + P + "~!~" + S;
    };
    std::vector<std::string> links;
    for (int k = 0; k < 5000; ++k) {
        const std::string n = std::to_string(k % 1700);
        switch (k % 5) {
            case 0:
                links.push_back("http://www.example.com/news/s" + n + ".html");
                break;
            case 1:
                links.push_back("http://www.example.com/n" + n + "/2004/a.html?x=" + n);
                break;
            case 2:
                links.push_back("http://sports" + n + ".example.com/x/y.html");
                break;
            case 3:
                links.push_back("http://www.example.com/a/b/c/d/e/" + n + ".html");
                break;
            default:
                links.push_back("http://www.example.com/pics/" + n + ".jpeg");
                break;
        }
    }
    // the second half holds no page: the first part's last link stays parsed
    for (int k = 0; k < 6000; ++k) links.push_back("http://www.example.com/x" + std::to_string(k));
    links.emplace_back();
    cGSN parser;
    EXPECT_EQ(BuildSiteLinkIndex(parser, links, root, depth), plain(links));
    EXPECT_EQ(parser.Page, "1598");
    EXPECT_EQ(parser.folders, "A/B/C/D/E/");
}

TEST(SiteLinkIndex, LastEntryIsNeverVisited) {
    cGSN parser;
    EXPECT_EQ(BuildSiteLinkIndex(parser, {"http://www.example.com/a.html"}, "EXAMPLE.COM", 1),
              "~!~~!~~!~");
}

TEST(MakeIndexQueries, Table) {
    struct C {
        const char* folders;
        const char* pages;
        const char* expected;
    } cases[] = {
        {"NEWS/2004/01/|NEWS/2005/02/|SPORTS/|", "OTHER|INDEX|",
         "www.example.com/news/2004/|www.example.com/news/2005/|www.example.com/sports/|"
         "www.example.com/other.html|www.example.com/index.html|"},
        {"NEWS/2004/01/|", "OTHER|INDEX|DEEP|",
         "www.example.com/news/2004/|www.example.com/other.html|www.example.com/index.html|"
         "www.example.com/deep.html|"},
        {"NEWS/|NEWS/2004/|", "", "www.example.com/news/|"},
        {"NEWS/2004/|NEWS/|", "", "www.example.com/news/2004/|"},
        {"NEWSROOM/A/|NEWS/B/|", "", "www.example.com/newsroom/a/|www.example.com/newsroom/b/|"},
        {"", "", ""},
        {"", "INDEX|", "www.example.com/index.html|"},
        {"NEWS/2004/", "", ""},
        {"NEWS/2004 /|", "", "www.example.com/news/2004/|"},
    };
    cMakeIndexQueries q;
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.folders) + " ~ " + c.pages);
        std::vector<std::string> indeces{"", c.folders, c.pages, "X|"};
        EXPECT_EQ(q.MakeIndexQueries(indeces, "EXAMPLE.COM"), c.expected);
    }
}

// The queries as a scan of the lists made them, each test a search of the
// whole list: the reference for pages of many folders.
std::string PlainQueries(const std::string& folderList, const std::string& pageList) {
    auto entries = [](const std::string& list) {
        std::vector<std::string> out = PiecesEndedBy(list, "|");
        for (std::string& e : out) e = TrimEnd(e);
        return out;
    };
    const std::string base = "www.example.com/";
    std::string T;
    std::vector<std::string> slots;
    for (const std::string& entry : entries(folderList)) {
        const std::string top = entry.substr(0, entry.find('/'));
        if (!ListContains(T, top)) {
            T += top + "|";
            slots.emplace_back();
        }
    }
    for (const std::string& entry : entries(folderList)) {
        const std::string top = entry.substr(0, entry.find('/'));
        const std::size_t slash = entry.find('/');
        std::string second;
        if (slash != std::string::npos) {
            const std::size_t next = entry.find('/', slash + 1);
            second = entry.substr(slash + 1,
                                  next == std::string::npos ? std::string::npos : next - slash - 1);
        }
        const std::size_t at = T.find(top);
        if (at == std::string::npos) continue;
        const std::size_t slot = static_cast<std::size_t>(CountOccurrences(T.substr(0, at), "|"));
        if (slot < slots.size() && !ListContains(slots[slot], second)) slots[slot] += second + "|";
    }
    std::string queries;
    const std::vector<std::string> tops = entries(T);
    for (std::size_t k = 0; k < tops.size(); ++k) {
        const std::string prefix = base + ToLowerAscii(tops[k]) + "/";
        bool gave = false;
        for (const std::string& name : entries(k < slots.size() ? slots[k] : "")) {
            if (name.empty()) break;
            queries += prefix + ToLowerAscii(name) + "/|";
            gave = true;
        }
        if (!gave) queries += prefix + "|";
    }
    for (const std::string& page : entries(pageList))
        queries += base + ToLowerAscii(page) + ".html|";
    return queries;
}

// Pages of many folders: many top folders, many folders below one, names
// that lie within others and names holding "|", each giving the queries
// the plain scan gives.
TEST(MakeIndexQueries, ManyFoldersGiveThePlainScansQueries) {
    std::mt19937 random(26);
    auto name = [&](const std::string& alphabet, std::size_t most) {
        std::string w;
        const std::size_t n = random() % (most + 1);
        for (std::size_t k = 0; k < n; ++k) w += alphabet[random() % alphabet.size()];
        return w;
    };
    for (const std::string alphabet : {"AB", "ABC", "AB|", "AB "}) {
        for (int round = 0; round < 3; ++round) {
            std::string folders;
            for (int e = 0; e < 4000; ++e) {
                // the second folder from a wide choice, so that one top gathers many
                const std::string second = std::to_string(random() % 3000);
                folders += name(alphabet, 7) + "/" + second +
                           (random() % 3 ? "/" + name(alphabet, 3) + "/" : "/") + "|";
            }
            const std::string pages = name(alphabet, 5) + "|" + name(alphabet, 5) + "|";
            SCOPED_TRACE(alphabet);
            ASSERT_EQ(IndexQueriesOf({"", folders, pages, ""}, "EXAMPLE.COM"),
                      PlainQueries(folders, pages));
        }
    }
}

TEST(MakeIndexQueries, FromTheSplitIndex) {
    cGSN parser;
    std::string index = BuildSiteLinkIndex(parser, {""}, "EXAMPLE.COM", 3);
    std::vector<std::string> pieces = SplitAt(index, "~!~");
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "", "", ""}));
    cMakeIndexQueries q;
    EXPECT_EQ(q.MakeIndexQueries(pieces, "EXAMPLE.COM"), "");
}

}  // namespace
}  // namespace vorlan
