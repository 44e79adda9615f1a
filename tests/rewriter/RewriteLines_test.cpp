#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/files/Module1.h"
#include "rewriter/cVORLAN.h"
#include "tests/support/FakeDocument.h"
#include "tests/support/SavedPages.h"

namespace vorlan {
namespace {

using Lines = std::vector<std::string>;

struct Case {
    const char* name;
    bool removeScripts;
    Lines in;  // from line 2 on
    Lines out;
};

class LineScan : public ::testing::Test {
  protected:
    LineScan() {
        r.Protocol = "http://www.";
        r.NetRoot = "example.com/";
        r.ARCRoot = "/arc/EXAMPLE.COM/";
        r.ArcPath = "/arc/EXAMPLE.COM/NEWS/";
        r.Page = "PAGE";
        r.HoldDocument(&doc);
    }
    ~LineScan() override { RemoveScriptsFilter = 0; }

    Lines Run(const Lines& in, bool removeScripts) {
        RemoveScriptsFilter = removeScripts ? -1 : 0;
        Lines lines{"L0", "L1"};
        lines.insert(lines.end(), in.begin(), in.end());
        r.RewriteLines(lines);
        EXPECT_EQ(lines.size(), in.size() + 2) << "lines are never added or removed";
        EXPECT_EQ(lines[0], "L0");
        EXPECT_EQ(lines[1], "L1");
        return Lines(lines.begin() + 2, lines.end());
    }

    test::FakeDocument doc;
    cVORLAN r;
};

const Case kCases[] = {
    {"whole script removed, text around it stays",
     true,
     {"a<SCRIPT language=x>f()</SCRIPT><P>b", "c"},
     {"a<P>b", "c"}},
    {"whole script kept, its resource folder goes to scripts; next line gets a full visit",
     false,
     {"<SCRIPT src=PAGE_files/s.js></SCRIPT>", "<IMG src=\"PAGE_files/a.gif\">", "z"},
     {"<SCRIPT src=scripts\\s.js></SCRIPT>", "<IMG src=\".\\IMAGES\\a.gif\">", "z"}},
    {"bare <script> block kept: no code shown as text, nothing emptied",
     false,
     {"<p>x</p>", "<script>", "var a = 1;", "</script>", "<p>text</p>", "end"},
     {"<p>x</p>", "<script>", "var a = 1;", "</script>", "<p>text</p>", "end"}},
    {"bare <script> block removed",
     true,
     {"<p>x</p><script>", "var a = 1;", "</script><p>after</p>", "<p>text</p>", "end"},
     {"<p>x</p>", "", "<p>after</p>", "<p>text</p>", "end"}},
    {"two whole-script lines in a row: no stray end",
     false,
     {"<script src=\"PAGE_files/a.js\"></script>", "<script>b()</script>", "<p>kept</p>", "end"},
     {"<script src=\"scripts\\a.js\"></script>", "<script>b()</script>", "<p>kept</p>", "end"}},
    {"several scripts on one line",
     true,
     {"<p>a</p><script>x()</script><p>b</p><script src=\"http://www.example.com/s.js\"></script>"
      "<p>c</p>",
      "end"},
     {"<p>a</p><p>b</p><p>c</p>", "end"}},
    {"head sharing its line with scripts gets its BASE on a line of its own",
     false,
     {"<html><head><script>var a;</script><title>t</title></head>", "end"},
     {"<html><head>\r\n<BASE href=\"/arc/EXAMPLE.COM/\">\r\n<script>var a;</script><title>t</title>"
      "</head>",
      "end"}},
    {"a head line with scripts removed keeps its BASE beside the head",
     true,
     {"<html><head><script src=\"x.js\"></script><title>t</title></head>", "end"},
     {"<html><head><BASE href=\"/arc/EXAMPLE.COM/\"><title>t</title></head>", "end"}},
    {"text after a block's end is page text",
     true,
     {"<script type=\"text/javascript\">",
      "x();</script><p>after <a "
      "href=\"http://www.example.com/a/b.html\">l</a></p>",
      "end"},
     {"", "<p>after <a href=\"a/b.html\">l</a></p>", "end"}},
    {"block end with the filter off keeps the code and rewrites the rest",
     false,
     {"<script>", "x('PAGE_files/q');</script><img src=\"PAGE_files/i.png\">", "end"},
     {"<script>", "x('PAGE_files/q');</script><img src=\".\\IMAGES\\i.png\">", "end"}},
    {"a picture on a script line goes to IMAGES",
     false,
     {"<img src=\"PAGE_files/p.gif\"><script src=\"PAGE_files/s.js\"></script>", "end"},
     {"<img src=\".\\IMAGES\\p.gif\"><script src=\"scripts\\s.js\"></script>", "end"}},
    {"a script left open opens a block; filter cuts it at its start",
     true,
     {"<p>t</p><script>var a = 1;", "var b;", "</script>", "<p>u</p>", "end"},
     {"<p>t</p>", "", "", "<p>u</p>", "end"}},
    {"not a script start: <scripts> and <script-x>",
     false,
     {"<scripts>a</scripts><script-x>b", "end"},
     {"<scripts>a</scripts><script-x>b", "end"}},
    {"stray script end cuts the page",
     false,
     {"<p>a</p>", "x</SCRIPT>", "<p>b</p>", "<p>c</p>", "last"},
     {"<p>a</p>", "x</SCRIPT>", "</BODY></HTML>", "", "last"}},
    {"page end in lower case keeps up to the tag and empties all but the last line",
     false,
     {"<p>a</p></body></html>trailing", "<p>junk</p>", "more", "last"},
     {"<p>a</p></body></html>\r\n", "", "", "last"}},
    {"page end split over two lines is no page end",
     false,
     {"</BODY>", "</HTML>", "last"},
     {"</BODY>", "</HTML>", "last"}},
    {"whole script on the last line",
     false,
     {"<p>a</p>", "<script>a()</script>"},
     {"<p>a</p>", "<script>a()</script>"}},
    {"stray end on the last line", false, {"<p>a</p>", "</script>"}, {"<p>a</p>", "</script>"}},
    {"head with attributes gets its BASE right after its start tag",
     false,
     {"<html><head prefix=\"og: http://ogp.me/ns#\"><meta charset=\"utf-8\">", "<head>", "end"},
     {"<html><head prefix=\"og: http://ogp.me/ns#\"><BASE href=\"/arc/EXAMPLE.COM/\"><meta "
      "charset=\"utf-8\">",
      "<head>", "end"}},
    {"a header element is no head",
     false,
     {"<header class=\"top\"><HEAD data-reactid=\"2\">", "end"},
     {"<header class=\"top\"><HEAD data-reactid=\"2\"><BASE href=\"/arc/EXAMPLE.COM/\">", "end"}},
    {"a page end inside a whole script is no page end",
     false,
     {"<script>var s = \"</body></html>\";</script><p>kept</p>", "<p>also kept</p>", "end"},
     {"<script>var s = \"</body></html>\";</script><p>kept</p>", "<p>also kept</p>", "end"}},
    {"a page end after a script on its line still ends the page",
     false,
     {"<script>f()</script></body></html>", "junk", "end"},
     {"<script>f()</script></body></html>\r\n", "", "end"}},
    {"page end on the last line",
     false,
     {"<p>a</p>", "</BODY></HTML>"},
     {"<p>a</p>", "</BODY></HTML>\r\n"}},
};

TEST_F(LineScan, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.in, c.removeScripts), c.out);
    }
}

// A tag runs on over several lines when an attribute value holds a line end;
// a title with quotes of its own comes back from the engine as names
// holding quotes (`nightmare"=""`). The site's addresses are markup all along.
TEST_F(LineScan, TagsOverSeveralLinesAndQuotesInNames) {
    const Case cases[] = {
        {"a title's quotes made names, its line end inside a value",
         false,
         {"<li> <a title=\"Welcome to \" libertarian=\"\" island=\"\" \":=\" \" how=\" \" these=\"",
          "    \" one=\" \" a=\" \" nightmare\"=\"\" "
          "href=\"http://www.example.com/2015/island.html\" "
          "class=\"plain\">",
          "<img alt=\"Welcome to \" island\":=\"\" nightmare\"=\"\" "
          "src=\"http://www.example.com/i.png\">Island</a>",
          "end"},
         {"<li> <a title=\"Welcome to \" libertarian=\"\" island=\"\" \":=\" \" how=\" \" these=\"",
          "    \" one=\" \" a=\" \" nightmare\"=\"\" href=\"2015/island.html\" class=\"plain\">",
          "<img alt=\"Welcome to \" island\":=\"\" nightmare\"=\"\" src=\"i.png\">Island</a>",
          "end"}},
        {"a line inside a tag with neither a tag nor a link still counts its quotes",
         false,
         {"<a title=\"one", "two\"", "data-u=\"http://www.example.com/z.html\">t</a>", "end"},
         {"<a title=\"one", "two\"", "data-u=\"z.html\">t</a>", "end"}},
        {"a tag's name at the line's end",
         false,
         {"<a", "title=\"a > b\" href=\"http://www.example.com/q.html\">q</a>", "end"},
         {"<a", "title=\"a > b\" href=\"q.html\">q</a>", "end"}},
        {"a \">\" inside a value on a later line ends no tag",
         false,
         {"<p title=\"a", "b > c\" data-u=\"https://example.com/x\">https://example.com/y</p>",
          "end"},
         {"<p title=\"a", "b > c\" data-u=\"x\">https://example.com/y</p>", "end"}},
        {"the text after a tag ended on a later line is text",
         false,
         {"<a id=x", "href=\"http://www.example.com/a.html\">see http://www.example.com/</a>",
          "http://www.example.com/b.html", "end"},
         {"<a id=x", "href=\"a.html\">see http://www.example.com/</a>",
          "http://www.example.com/b.html", "end"}},
        {"a comment over lines, then text",
         false,
         {"<!-- <a href=\"http://www.example.com/c.html\">", "it's \"quoted\" -->",
          "<p>http://www.example.com/printed</p>", "end"},
         {"<!-- <a href=\"c.html\">", "it's \"quoted\" -->",
          "<p>http://www.example.com/printed</p>", "end"}},
        {"a script's text is no markup, and after it the page goes on",
         false,
         {"<script>if (a<b) u = \"http://www.example.com/x\";</script><a "
          "href=\"http://www.example.com/y.html\">y</a>",
          "<p>http://www.example.com/text</p>", "end"},
         {"<script>if (a<b) u = \"http://www.example.com/x\";</script><a href=\"y.html\">y</a>",
          "<p>http://www.example.com/text</p>", "end"}},
        {"after a script block the scan starts in text again",
         false,
         {"<script>var s = \"<a title='\";",
          "</script><a href=\"http://www.example.com/z.html\">z</a>",
          "http://www.example.com/printed", "end"},
         {"<script>var s = \"<a title='\";", "</script><a href=\"z.html\">z</a>",
          "http://www.example.com/printed", "end"}},
        {"an icon's link over two lines keeps its address",
         false,
         {"<link rel=\"icon\"", "href=\"http://www.example.com/favicon.ico\"><a",
          "href=\"http://www.example.com/n.html\">n</a>", "end"},
         {"<link rel=\"icon\"", "href=\"http://www.example.com/favicon.ico\"><a",
          "href=\"n.html\">n</a>", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.in, c.removeScripts), c.out);
    }
}

// Every head line the engine writes: the folder copy re-points the BASE the
// line scan wrote, wherever the head's scripts stand.
TEST_F(LineScan, TheFolderCopyFindsTheBaseOnEveryHeadLine) {
    const struct {
        const char* name;
        bool removeScripts;
        Lines in;
    } cases[] = {
        {"a page on one line, its head holding a whole script",
         false,
         {"<html><head><script "
          "src=\"PAGE_files/t.js\"></script></head><body><p>x</p></body></html>"}},
        {"whole scripts in upper case beside the title",
         false,
         {"<html><head><meta charset=\"utf-8\"><SCRIPT type=\"text/javascript\">var a;</SCRIPT>"
          "<title>t</title>",
          "</head>", "end"}},
        {"a whole script before the head and one after it",
         false,
         {"<html><script src=\"a.js\"></script><head><script src=\"b.js\"></script>", "end"}},
        {"the head on the line that ends a script block",
         false,
         {"<html>", "<SCRIPT type=\"x\">", "var a;", "</SCRIPT><head><title>t</title>", "end"}},
        {"the head line after a whole script's line",
         false,
         {"<script src=\"a.js\"></script>", "<head><script src=\"b.js\"></script>", "end"}},
        {"a head with no script", false, {"<html><head><title>t</title>", "end"}},
        {"scripts removed", true, {"<html><head><script src=\"x.js\"></script></head>", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveScriptsFilter = c.removeScripts ? -1 : 0;
        Lines lines{"<!DOCTYPE html>", "<!-- saved from url=(1) -->"};
        lines.insert(lines.end(), c.in.begin(), c.in.end());
        r.RewriteLines(lines);
        std::string text = JoinLines(lines);
        ASSERT_NE(text.find("<BASE href=\"/arc/EXAMPLE.COM/\">"), std::string::npos) << text;
        r.RewriteBaseLine(text, "/arc/EXAMPLE.COM/", "/media/EXAMPLE.COM/");
        EXPECT_NE(text.find("<BASE href=\"/media/EXAMPLE.COM/\">"), std::string::npos) << text;
        EXPECT_EQ(text.find("/arc/"), std::string::npos) << text;
    }
}

TEST_F(LineScan, NoBaseWhenDocumentHasOneAndNoneOnLinesZeroAndOne) {
    doc.counts["base"] = 1;
    EXPECT_EQ(Run({"<head><title>t</title>"}, false), Lines{"<head><title>t</title>"});
    doc.counts["base"] = 0;
    Lines lines{"<html><head>", "<head>", "x"};
    r.RewriteLines(lines);
    EXPECT_EQ(lines, (Lines{"<html><head>", "<head>", "x"}));
}

TEST_F(LineScan, EngineBaseIsReplacedByTheSiteFolderBase) {
    // the engine comments the page's own BASE out and writes its own
    doc.counts["base"] = 1;
    EXPECT_EQ(Run({"<html><head><meta charset=\"utf-8\">",
                   "<!--<base href=\"http://www.example.com/news/\">--><base href=\".\">", "end"},
                  false),
              (Lines{"<html><head><BASE href=\"/arc/EXAMPLE.COM/\"><meta charset=\"utf-8\">",
                     "<!--<base href=\"news/\">-->", "end"}));
    // a BASE of the page's own that the engine left live stays the only one
    doc.counts["base"] = 2;
    EXPECT_EQ(Run({"<head><base href=\"http://x.test/\"><base href=\".\">", "end"}, false),
              (Lines{"<head><base href=\"http://x.test/\">", "end"}));
}

TEST_F(LineScan, ScriptBlockYieldsOnceWhenItOpens) {
    int yields = 0;
    SetYieldHook([&] { ++yields; });
    Run({"<script>", "a", "</script>", "<script>b", "</script>"}, false);
    SetYieldHook(nullptr);
    EXPECT_EQ(yields, 2);
}

// A long page is scanned in parts on threads of their own: its lines come
// out as a scan line after line makes them, wherever the parts begin (in a
// tag, a comment, a script block or raw text, after an icon's link, before
// the head) and wherever the page ends, with as many yields.
TEST_F(LineScan, ALongPageScannedInPartsComesOutAsScannedInTurn) {
    // blocks of lines that a part may begin inside
    const std::vector<Lines> blocks = {
        {"<p>text <a href=\"http://www.example.com/news/a.html\">a</a></p>"},
        {"<a href=\"http://www.example.com/find?q=1\">q</a> <a href=\"//example.com/b.html\">"},
        {"<IMG src=\"PAGE_files/a.gif\">", "plain text of the page"},
        {"<a href=\"http://www.example.com/x.html\"", " title=\"over two lines\">x</a>"},
        {"<!-- a comment", "<a href=\"http://www.example.com/c.html\">", "over lines -->"},
        {"<script>", "var a = '<a href=\"http://www.example.com/s.html\">';",
         "</script><p>after</p>"},
        {"<SCRIPT src=PAGE_files/s.js></SCRIPT>"},
        {"<style>", "p { color: red }", "</style>"},
        {"<link rel=\"icon\" href=\"http://www.example.com/favicon.ico\"", ">"},
        {"<link rel=\"icon\" href=\"http://www.example.com/favicon.ico\">"},
        {"<title>a title", "</title>"},
        {"<textarea>", "<a href=\"http://www.example.com/t.html\">", "</textarea>"},
    };
    // each now and then: a second head, a stray script end, the page's end
    const std::vector<Lines> rare = {{"<head>"},
                                     {"</SCRIPT>"},
                                     {"</BODY></HTML>"},
                                     {"x</body></html>y"},
                                     {"</BODY></HTML><script>var z;"},
                                     {"</SCRIPT><a href=\"http://www.example.com/e.html\""}};
    std::mt19937 random(25);
    int yields = 0;
    SetYieldHook([&] { ++yields; });
    for (int round = 0; round < 40; ++round) {
        Lines page;
        if (round % 4 != 3) page.push_back("<html><head><meta charset=\"utf-8\">");
        while (page.size() < 6000) {
            const Lines& b = random() % 3000 == 0 ? rare[random() % rare.size()]
                                                  : blocks[random() % blocks.size()];
            page.insert(page.end(), b.begin(), b.end());
        }
        const bool removeScripts = round % 2 == 1;
        r.ScanParts = 1;
        yields = 0;
        const Lines inTurn = Run(page, removeScripts);
        const int yieldsInTurn = yields;
        r.ScanParts = 4;
        yields = 0;
        ASSERT_EQ(Run(page, removeScripts), inTurn) << "round " << round;
        EXPECT_EQ(yields, yieldsInTurn) << "round " << round;
    }
    SetYieldHook(nullptr);

    // the page ends in the first part: the last line, past its end, stays as it was
    Lines ended(6000, "<p>text <a href=\"http://www.example.com/news/a.html\">a</a></p>");
    ended[100] = "</BODY></HTML>";
    r.ScanParts = 1;
    const Lines inTurn = Run(ended, false);
    EXPECT_EQ(inTurn.back(), ended.back());
    r.ScanParts = 4;
    EXPECT_EQ(Run(ended, false), inTurn);
}

// The same on the real pages and the fixture pages, each scanned as its own
// site's, its scripts kept and removed.
TEST_F(LineScan, RealPagesScannedInPartsComeOutAsScannedInTurn) {
    std::map<std::string, std::string> hosts;  // file -> its site's host
    std::ifstream manifest(std::string(VORLAN_CORPUS_DIR) + "/manifest.tsv");
    for (std::string line; std::getline(manifest, line);) {
        const std::size_t tab = line.find('\t'), from = line.find("://");
        if (line.empty() || line[0] == '#' || tab == std::string::npos || from == std::string::npos)
            continue;
        hosts[line.substr(0, tab)] = line.substr(from + 3, line.find('/', from + 3) - from - 3);
    }
    int parted = 0;
    for (const auto& file : test::RealAndFixturePages(VORLAN_CORPUS_DIR, VORLAN_SOURCE_DIR)) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Lines page;
        for (std::string line; std::getline(text, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            page.push_back(line);
        }
        std::string host = hosts.count(file.filename().string()) ? hosts[file.filename().string()]
                                                                 : std::string("www.example.com");
        const bool www = host.rfind("www.", 0) == 0;
        r.Protocol = www ? "http://www." : "http://";
        r.NetRoot = (www ? host.substr(4) : host) + "/";
        if (page.size() >= 2000) ++parted;
        for (const bool removeScripts : {false, true}) {
            r.ScanParts = 1;
            const Lines inTurn = Run(page, removeScripts);
            r.ScanParts = 4;
            EXPECT_EQ(Run(page, removeScripts), inTurn)
                << file << (removeScripts ? " without scripts" : "");
        }
    }
    // pages long enough to be parted
    EXPECT_GE(parted, 5);
}

// Lines end at each CR LF and nowhere else.
TEST(SplitLines, AtEachCrLf) {
    for (const std::string& text :
         {std::string(), std::string("\r\n"), std::string("one line"), std::string("a\r\nb"),
          std::string("a\r\n\r\nb\r\n"), std::string("\r\r\n\n\r\r\n"),
          std::string("lone\rcr\nand lf\r\nend\r")}) {
        for (std::size_t pad = 0; pad < 6; ++pad) {
            const std::string t = std::string(pad, 'x') + text;
            const std::vector<std::string> whole = SplitAt(t, "\r\n");
            EXPECT_EQ(SplitLines(t), whole) << t;
            EXPECT_EQ(JoinLines(SplitLines(t)), t);
        }
    }
}

TEST(RepairLinks, Table) {
    struct C {
        const char* page;
        const char* in;
        const char* out;
    } cases[] = {
        {"P", "<IMG src=\"P_files/a.gif\">", "<IMG src=\".\\IMAGES\\a.gif\">"},
        {"P", "<IMG src=\"P_files\\a.gif\">", "<IMG src=\"P_files\\a.gif\">"},
        {"", "<IMG src=\"x_files/a.gif\"><IMG src=\"_files/b.gif\">",
         "<IMG src=\"x.\\IMAGES\\a.gif\"><IMG src=\".\\IMAGES\\b.gif\">"},
        {"P", "<A href=\"http://www.example.com/a/b.html\">", "<A href=\"a/b.html\">"},
        {"P", "?x <A href=\"http://www.example.com/a/b.html\">", "?x <A href=\"a/b.html\">"},
        // an address the page prints is text, not markup: it stays
        {"P", "see http://www.example.com/find?q=1 here",
         "see http://www.example.com/find?q=1 here"},
        // the site in every form a link writes it becomes site-relative
        {"P", "<a href=\"https://www.example.com/a.html\">", "<a href=\"a.html\">"},
        {"P", "<a href=\"http://example.com/a.html\">", "<a href=\"a.html\">"},
        {"P", "<a href=\"https://example.com/a.html\">", "<a href=\"a.html\">"},
        {"P", "<a href=\"//www.example.com/a.html\"><a href='//example.com/b.html'>",
         "<a href=\"a.html\"><a href='b.html'>"},
        {"P", "<a href=\"https://www.example.com/find?x=1\">q</a>", "<a >q</a>"},
        {"P", "<a href=\"//example.com/find?x=1\">q</a>", "<a >q</a>"},
        // other hosts stay: a sub-domain, a look-alike, the site's name inside a path
        {"P",
         "<a href=\"http://mobile.example.com/a.html\"><a href=\"http://notexample.com/b.html\">"
         "<a href=\"http://evil.test//example.com/c.html\">",
         "<a href=\"http://mobile.example.com/a.html\"><a href=\"http://notexample.com/b.html\">"
         "<a href=\"http://evil.test//example.com/c.html\">"},
        {"P", "<p title=\"a>b\" data-u=\"https://example.com/x\">https://example.com/y</p>",
         "<p title=\"a>b\" data-u=\"x\">https://example.com/y</p>"},
        // an icon is gathered or left as it was, never made a local link
        {"P", "<link rel=\"shortcut icon\" href=\"https://www.example.com/favicon.ico\">",
         "<link rel=\"shortcut icon\" href=\"https://www.example.com/favicon.ico\">"},
        // exactly the query links lose their address, however many share the line
        {"P",
         "<A href=\"http://www.example.com/a.html\">a</A> <A "
         "href=\"http://www.example.com/find?x=1\">f</A>",
         "<A href=\"a.html\">a</A> <A >f</A>"},
        {"P",
         "<A href=\"http://www.example.com/s?x=1\">a</A><A "
         "href=\"http://www.example.com/t?y=2\">b</A>",
         "<A >a</A><A >b</A>"},
        {"P", "<A href=\"http://www.example.org/s?x=1\">other site</A>",
         "<A href=\"http://www.example.org/s?x=1\">other site</A>"},
        {"P", "  <A href=\"http://www.example.com/s?x=1\">  ", "<A >"},
        {"P", "<A href='http://www.example.com/s?x=1'>q</A>", "<A >q</A>"},
        {"P", "<A href=http://www.example.com/s?x=1>q</A>", "<A >q</A>"},
        // a user name and password before the site's name go with the site's address
        {"P",
         "<a href=\"http://user:secret@www.example.com/news/a.html\">a</a> "
         "<img src='//u@example.com/i.png'>",
         "<a href=\"news/a.html\">a</a> <img src='i.png'>"},
        {"P", "<a href=\"https://user:secret@example.com/find?q=1\">q</a>", "<a >q</a>"},
        {"P",
         "<a href=\"http://u:p@evil.test/www.example.com/c.html\"><a "
         "href=\"http://u:p@www.example.com.evil.test/\"><a "
         "href=\"http://u:p@mobile.example.com/\">",
         "<a href=\"http://u:p@evil.test/www.example.com/c.html\"><a "
         "href=\"http://u:p@www.example.com.evil.test/\"><a "
         "href=\"http://u:p@mobile.example.com/\">"},
        {"P", "<p>see http://u:p@www.example.com/x</p>", "<p>see http://u:p@www.example.com/x</p>"},
        // a quote in a name or in an unquoted value opens no quoted value
        {"P",
         "<a x\"=\"\" title=\"a > b\" "
         "href=\"http://www.example.com/q.html\">http://www.example.com/t</a>",
         "<a x\"=\"\" title=\"a > b\" href=\"q.html\">http://www.example.com/t</a>"},
        {"P",
         "<a data-x=a\"b href=\"http://www.example.com/u.html\">see http://www.example.com/t</a>",
         "<a data-x=a\"b href=\"u.html\">see http://www.example.com/t</a>"},
        {"P", "<a =\"x\" title='it\"s' href=\"//example.com/v.html\">http://example.com/w</a>",
         "<a =\"x\" title='it\"s' href=\"v.html\">http://example.com/w</a>"},
        {"P",
         "<!--> http://www.example.com/a <!--- http://www.example.com/b --!> http://example.com/c",
         "<!--> http://www.example.com/a <!--- b --!> http://example.com/c"},
    };
    cVORLAN r;
    r.Protocol = "http://www.";
    r.NetRoot = "example.com/";
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string line = c.in;
        EXPECT_EQ(r.RepairLinks(line, c.page), c.out);
        EXPECT_EQ(line, c.out);
    }
}

// A user name and password as long as the repair looks back for still go
// with the site's address, wherever else the line names the site.
TEST(RepairLinks, ALongUserNameGoesWithTheSite) {
    cVORLAN r;
    r.Protocol = "http://www.";
    r.NetRoot = "example.com/";
    for (const std::size_t length : {std::size_t{20}, std::size_t{200}, std::size_t{256}}) {
        const std::string user(length, 'u');
        for (const std::string& lead : {std::string("https://"), std::string("//")}) {
            std::string line = "<p>example.com/ and</p><a href=\"" + lead + user +
                               "@www.example.com/a.html\">http://www.example.com/b</a>";
            EXPECT_EQ(r.RepairLinks(line, "P"),
                      "<p>example.com/ and</p><a href=\"a.html\">http://www.example.com/b</a>")
                << length << " " << lead;
        }
    }
    std::string tooLong = "<a href=\"http://" + std::string(300, 'u') + "@example.com/a.html\">";
    const std::string asItWas = tooLong;
    EXPECT_EQ(r.RepairLinks(tooLong, "P"), asItWas);
}

// A line of many links to the site's addresses with a query, among others:
// the links are cut out as one cut after the other, each followed by a
// search on from where it was, made them, for each kind of value.
TEST(RepairLinks, ALineOfManyQueriesLosesThemAsOneCutAfterTheOther) {
    const std::vector<std::string> pieces = {
        "<a href=\"http://www.example.com/s?x=1\">q</a>",
        "<a href='//example.com/t?y=2'>q</a>",
        "<a href=http://example.com/u?z=3>q</a>",
        "<a href=\"http://www.example.com/news/a.html\">a</a>",
        "<a href=\"http://www.example.org/s?x=1\">other</a>",
        " text ",
        "href=\"unclosed ",
        "<a href=\"http://www.example.com/v?w=4\" title=\"x\">",
    };
    std::mt19937 random(27);
    cVORLAN r;
    r.Protocol = "http://www.";
    r.NetRoot = "example.com/";
    for (int round = 0; round < 300; ++round) {
        std::string line;
        for (int k = 0; k < 40; ++k) line += pieces[random() % pieces.size()];
        // the cuts one after the other, in place
        std::string cut = line;
        bool any = false;
        for (std::size_t a = cut.find("href="); a != std::string::npos;) {
            const std::size_t v = a + 5;
            const char quote = v < cut.size() ? cut[v] : '\0';
            std::size_t start = v, end, cutEnd;
            if (quote == '"' || quote == '\'') {
                start = v + 1;
                end = cut.find(quote, start);
                if (end == std::string::npos) {
                    a = cut.find("href=", v);
                    continue;
                }
                cutEnd = end + 1;
            } else {
                end = std::min(cut.find_first_of(" \t>", v), cut.size());
                cutEnd = end;
            }
            const std::string value = cut.substr(start, end - start);
            const bool site = value.rfind("http://www.example.com/", 0) == 0 ||
                              value.rfind("//example.com/", 0) == 0 ||
                              value.rfind("http://example.com/", 0) == 0;
            if (site && value.find('?') != std::string::npos) {
                cut.erase(a, cutEnd - a);
                any = true;
                a = cut.find("href=", a);
            } else {
                a = cut.find("href=", cutEnd);
            }
        }
        if (any) cut = Trim(cut);
        std::string whole = line;
        r.RepairLinks(whole, "P");
        r.RepairLinks(cut, "P");
        ASSERT_EQ(whole, cut) << line;
    }
}

TEST(InsertBaseTag, AfterHeadAndAtLineEnd) {
    cVORLAN r;
    r.ARCRoot = "/home/ann/ARC/SITEFOLDER/";
    std::int64_t h = 7;
    EXPECT_EQ(r.InsertBaseTag("<HTML><HEAD><TITLE>t</TITLE>", h),
              "<HTML><HEAD><BASE href=\"/home/ann/ARC/SITEFOLDER/\"><TITLE>t</TITLE>");
    EXPECT_EQ(h, 12);
    h = 1;
    EXPECT_EQ(r.InsertBaseTag("<HEAD>", h), "<HEAD><BASE href=\"/home/ann/ARC/SITEFOLDER/\">");
}

}  // namespace
}  // namespace vorlan
