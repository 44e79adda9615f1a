/*
 * Checks the HtmlTags scan in three ways: against tables of small cases with known answers,
 * against itself when the same text is read in pieces, and against the tree the Gumbo parser
 * builds from whole pages. Values and ExpectSameReading serve the first two, Walk and Reading the
 * third. Further tests cover what is built on parsed pages, cParsedDocument and the links
 * SavedCopy makes in the background, and compare IsPlainWebAddress with Qt's resolving of
 * addresses.
 */
#include "platform/html/HtmlTags.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <QUrl>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/html/SavedCopy.h"
#include "platform/html/cParsedDocument.h"
#include "platform/url/ResolveAddress.h"
#include "tests/support/SavedPages.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

// "name=value" of every attribute named `attr` on elements named `tag`, in
// order, as the scan reads them.
std::vector<std::string> Values(const std::string& html, const std::string& tag,
                                const std::string& attr) {
    // The list holds the values alone. An element without the attribute adds nothing, and foreign
    // elements (inside svg or math) are passed over, which is what keeps the svg image of a case
    // below out of its list.
    HtmlTags t(html);
    std::vector<std::string> out;
    for (const HtmlTag& el : t.tags())
        if (el.name == tag && !el.foreign)
            if (const HtmlAttribute* a = el.Attribute(attr)) out.push_back(t.Value(*a));
    return out;
}

using List = std::vector<std::string>;

// The less obvious cases follow the HTML5 tokenizer. In "escaped script" the inner <script> after
// <!-- makes the first </script> close only that inner one, so src=a is still script text and the
// second </script> ends the element. In <img =src=a src=b> the first name is "=src", which leaves
// src to the second attribute. In the case of quotes in names, alt ends at its second quote, and
// b", c< and nightmare" are names of their own before src=e.
TEST(HtmlTags, WhatCountsAsATag) {
    struct Case {
        const char* name;
        const char* html;
        List srcs;  // the src of every img the scan reports
    } cases[] = {
        {"quotes of all kinds",
         "<img src=\"a\"><IMG SRC='b'><img src=c><img src = d >",
         {"a", "b", "c", "d"}},
        {"first of a repeated name", "<img src=a src=b>", {"a"}},
        {"a > inside quotes", "<img alt=\"x>y\" src=a>", {"a"}},
        {"no blank between attributes", "<img alt=\"x\"src=a>", {"a"}},
        {"comment hides", "<!-- <img src=a> --><img src=b>", {"b"}},
        {"comment closed at once", "<!--><img src=a><!---><img src=b>", {"a", "b"}},
        {"comment ends with --!>", "<!-- x --!><img src=a>", {"a"}},
        {"dashes before the end", "<!-- x ---><img src=a>", {"a"}},
        {"bogus comments and doctype",
         "<!DOCTYPE html><?xml x?><img src=a></ x><img src=b>",
         {"a", "b"}},
        {"script text", "<script>var s = '<img src=a>';</script><img src=b>", {"b"}},
        {"script end in any case", "<script>x</SCRIPT ><img src=a>", {"a"}},
        {"</scripts> is no end", "<script>'</scripts><img src=a>'</script><img src=b>", {"b"}},
        {"escaped script",
         "<script><!-- <script> </script> <img src=a> --></script><img src=b>",
         {"b"}},
        {"style, textarea, title, xmp, iframe, noembed, noframes",
         "<style><img src=a></style><textarea><img src=b></textarea><title><img src=c></title>"
         "<xmp><img src=d></xmp><iframe><img src=e></iframe><noembed><img src=f></noembed>"
         "<noframes><img src=g></noframes><img src=h>",
         {"h"}},
        {"plaintext to the end", "<plaintext><img src=a>", {}},
        {"noscript is read as markup", "<noscript><img src=a></noscript>", {"a"}},
        {"< of the text", "a < b <3 <img src=a>", {"a"}},
        {"a tag cut by the end of the text", "<img src=a><img src=b", {"a"}},
        {"image is img", "<image src=a>", {"a"}},
        // a title's quotes come back from a page's save as names holding quotes
        {"a quote or < in a name is part of it",
         "<img alt=\"a \" b\"=\"\" c<=d nightmare\"=\"\" src=e>",
         {"e"}},
        {"= starts a name only where no name stands", "<img =src=a src=b>", {"b"}},
        {"an unquoted value holds quotes",
         "<img data-x=a\"b src=c><img data-y=a'b src=d>",
         {"c", "d"}},
        {"a line end inside a value", "<img title=\"a\n b\" src=c>", {"c"}},
        {"svg image is not", "<svg><image src=a></image></svg><img src=b>", {"b"}},
        {"html breaks out of svg", "<svg><g><img src=a>", {"a"}},
        {"svg style is markup, its img breaks out", "<svg><style><img src=a></style></svg>", {"a"}},
        {"cdata in svg", "<svg><![CDATA[<img src=a>]]></svg><img src=b>", {"b"}},
        {"cdata outside is a bogus comment to the first >",
         "<![CDATA[<img src=a>]]><img src=b>",
         {"b"}},
    };
    // EXPECT rather than ASSERT, so that one wrong case does not hide those after it; the name
    // tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(Values(c.html, "img", "src"), c.srcs) << c.name;
}

// Numeric references follow the HTML5 rules: &#x80; is read as the euro sign, while 0, a surrogate
// and a number above 0x10FFFF each become U+FFFD. In an attribute, a name without its semicolon
// stays as written when a letter, digit or "=" follows, so &ampx and &copy= are kept, but "&amp"
// at the end of the value becomes "&". A CR LF pair and a lone CR each become one LF.
TEST(HtmlTags, ValuesAsTheDomHoldsThem) {
    struct Case {
        const char* written;  // an attribute value, quotes included
        const char* value;
    } cases[] = {
        {"\"a&amp;b\"", "a&b"},
        {"'&quot;x&quot;'", "\"x\""},
        {"\"&lt;&gt;&apos;&nbsp;\"", "<>'\xC2\xA0"},
        {"\"&#39;&#x41;&#X42\"", "'AB"},
        {"\"&#x80;&#0;&#xD800;&#x110000;\"", "\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\"&#;&#x;\"", "&#;&#x;"},
        {"\"&notin;&eacute;\"", "\xE2\x88\x89\xC3\xA9"},   // the parser's full table
        {"\"?a=1&ampx=2&copy=3\"", "?a=1&ampx=2&copy=3"},  // no semicolon before a name
        {"\"&amp\"", "&"},
        {"\"a & b\"", "a & b"},
        {"\"line\r\nbreak\rend\"", "line\nbreak\nend"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        const std::string html = std::string("<a href=") + c.written + ">";
        HtmlTags t(html);
        // Must stop the test when it fails, as the next line takes the first tag without looking.
        ASSERT_EQ(t.tags().size(), 1u) << c.written;
        const HtmlAttribute* a = t.tags()[0].Attribute("href");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(t.Value(*a), c.value) << c.written;
        // The place covers the value as written, quotes and references included: for "a&amp;b" in
        // quotes that is 9 characters, while Value gives the 3 of a&b. An editor that replaces
        // this range therefore replaces the quotes too.
        EXPECT_EQ(html.substr(a->valueAt, a->valueLength), c.written);
    }
}

// Every tag, attribute place and text run of a reading in pieces as of
// the reading in one, and of the readings for the text alone.
void ExpectSameReading(const std::string& html, std::size_t pieceBytes, const std::string& name) {
    // The reading for the text alone is cut up as well, so both kinds are held to the same rule.
    for (HtmlTags::Reading reading : {HtmlTags::Reading::kWhole, HtmlTags::Reading::kText}) {
        // No text reaches a piece size of npos, so this reading is the uncut one that the other is
        // measured by.
        const HtmlTags one(html, reading, std::string::npos);
        const HtmlTags pieces(html, reading, pieceBytes);
        // The counts come first because the loop below indexes both lists by one counter. In a
        // helper, ASSERT leaves only the helper: the calling test goes on with its next text.
        ASSERT_EQ(pieces.tags().size(), one.tags().size()) << name;
        for (std::size_t k = 0; k < one.tags().size(); ++k) {
            const HtmlTag &a = one.tags()[k], &b = pieces.tags()[k];
            EXPECT_EQ(b.name, a.name) << name << " tag " << k;
            EXPECT_EQ(b.foreign, a.foreign) << name << " tag " << k;
            EXPECT_EQ(b.textAt, a.textAt) << name << " tag " << k;
            EXPECT_EQ(b.textLength, a.textLength) << name << " tag " << k;
            ASSERT_EQ(b.attributes.size(), a.attributes.size()) << name << " tag " << k;
            for (std::size_t m = 0; m < a.attributes.size(); ++m) {
                const HtmlAttribute &x = a.attributes[m], &y = b.attributes[m];
                // Places are compared along with names. A reading that counted from the start of
                // its piece instead of the start of the text would find the right names and fail
                // here.
                EXPECT_EQ(
                    std::tie(y.name, y.nameAt, y.valueAt, y.valueLength, y.rawAt, y.rawLength),
                    std::tie(x.name, x.nameAt, x.valueAt, x.valueLength, x.rawAt, x.rawLength))
                    << name << " tag " << k;
            }
        }
        EXPECT_EQ(pieces.VisibleText(), one.VisibleText()) << name;
    }
}

// The cases put scripts, comments, svg, CDATA, plaintext and tags that are cut off where a piece
// may begin. A piece that starts inside one of them sees text that looks like a tag, such as the
// no.gif images, and the joined result must not hold it if the uncut reading does not.
TEST(HtmlTags, ReadInPiecesAsInOne) {
    // what may stand across the start of a piece
    const char* const kCases[] = {
        "<p>a <b>bold</b> word</p><img src=x.gif><a href='/s.html'>s</a><br>",
        "<script>if (a<b) document.write('<img src=no.gif>');</script><p>after<img src=y.gif>",
        "<script><!--<script>document.write('</script><img src=no.gif>')</script>--></script>"
        "<img src=yes.gif>",
        "<!-- <img src=no.gif> <a href=no.html> --><p>text<img src=z.gif></p>",
        "<svg><title>in svg</title><a href=svg.html>s</a><b>out</b><img src=p.gif></svg>"
        "<math><mi><img src=island.gif></mi></math><i>x</i>",
        "<svg><![CDATA[<img src=no.gif>]]><img src=q.gif></svg><p>",
        "<textarea><img src=no.gif></textarea><title>T &amp; <b></title><style>a{}</style>"
        "<a title='x\n<y>' href=\"w.html\">w</a>",
        "<p><a href=\"cut.html",
        "<p>tail <a href=x.html>x</a> <plaintext><img src=no.gif>",
        "<p>&lt;not a tag &gt; <5 < p>, <img src=r.gif><? pi ?><!doctype x></p>",
    };
    // A case of 50 characters is read with 51 paddings, from its own length up to 150 characters
    // with the case in the middle. In a case that ends inside a tag, the x's put after it become
    // part of the unfinished tag.
    for (const char* c : kCases) {
        const std::string html = c;
        // the pieces' starts move over every place of the text
        for (std::size_t pad = 0; pad <= html.size(); ++pad)
            ExpectSameReading(std::string(pad, ' ') + html + std::string(pad, 'x'), 1, c);
    }
    // a long page read in as many pieces as it takes
    std::string page = "<html><head><title>big</title></head><body>";
    for (int i = 0; i < 4000; ++i)
        page += i % 97 == 0 ? "<script>var s = '<a href=no.html>';</script>\r\n"
                            : "<p><a href=\"/s" + std::to_string(i) + ".html\">" +
                                  std::to_string(i) + "</a> text</p>\r\n";
    // A small part of kPieceBytes asks for more cuts than the full size would on a page of this
    // length.
    ExpectSameReading(page, HtmlTags::kPieceBytes / 64, "long page");
}

// Checks the offsets that let a caller change the source in place: each one must point into the
// text as written, whatever case, quotes or references stand there.
TEST(HtmlTags, PlacesInTheTextForEditing) {
    const std::string html =
        "<P Style=\"color:red\" hidden data-x = 'y'><style>b{}</style><title>A &amp; B</title>";
    HtmlTags t(html);
    // Start tags only; the end tags of style and title make no entries.
    ASSERT_EQ(t.tags().size(), 3u);
    const HtmlTag& p = t.tags()[0];
    EXPECT_EQ(p.name, "p");
    const HtmlAttribute* style = p.Attribute("style");
    ASSERT_NE(style, nullptr);
    // The attribute is looked up as "style", yet its place leads to the "Style" of the source.
    EXPECT_EQ(html.substr(style->nameAt, 5), "Style");
    const HtmlAttribute* hidden = p.Attribute("hidden");
    ASSERT_NE(hidden, nullptr);
    // An attribute without "=" is there but has a value of length 0, which differs from the null
    // given for an absent one.
    EXPECT_EQ(hidden->valueLength, 0u);
    // The blanks around "=" belong to neither name nor value.
    EXPECT_EQ(html.substr(p.Attribute("data-x")->valueAt, p.Attribute("data-x")->valueLength),
              "'y'");
    EXPECT_EQ(html.substr(t.tags()[1].textAt, t.tags()[1].textLength), "b{}");
    // A style's text is given as it stands, while a title's references are decoded. The p gives ""
    // although both elements stand inside it.
    EXPECT_EQ(t.Text(t.tags()[1]), "b{}");
    EXPECT_EQ(t.Text(t.tags()[2]), "A & B");
    EXPECT_EQ(t.Text(p), "");
}

// Markup parts words, so a comment between a and b gives "a b", and a run of blanks or line ends
// becomes one blank. Title, style, script and textarea content is left out. In the svg cases, font
// with a color attribute ends the svg, so the style after it is HTML and hidden; without the
// attribute it stays svg, where a style's content is ordinary text and "p{}" shows.
TEST(HtmlTags, VisibleTextOnly) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<html><head><title>T</title><style>p{}</style><script>var x='<p>no</p>';</script>"
         "</head><body><p>One  two</p>\r\n<p>three</p></body></html>",
         "One two three"},
        {"a<!-- hidden -->b<?pi?>c<!DOCTYPE x>d", "a b c d"},
        {"fish &amp; chips &lt;3 caf&eacute; &#x41;", "fish & chips <3 caf\xC3\xA9 A"},
        {"x < y and <3", "x < y and <3"},
        {"<textarea>typed</textarea>shown", "shown"},
        {"<noscript>also</noscript>", "also"},
        {"text then a cut <a href=", "text then a cut"},
        {"", ""},
        // an attribute decides where svg and math content ends, or holds HTML
        {"<svg><font color=red><style>p{}</style>shown", "shown"},
        {"<svg><font><style>p{}</style>shown", "p{} shown"},
        {"<math><annotation-xml encoding='text/html'><style>p{}</style>x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlTags(c.html).VisibleText(), c.text) << c.html;
        // The reading for the text alone must still look at the attributes that decide where svg
        // and math content ends.
        EXPECT_EQ(HtmlTags(c.html, HtmlTags::Reading::kText).VisibleText(), c.text) << c.html;
    }
}

TEST(ParsedDocument, TitleBaseAndLinks) {
    cParsedDocument d(
        "<svg><title>drawing</title></svg><title>\n Own  &amp; only\r\n</title>"
        "<base href=\"http://site.test/a/\"><base href=\"http://other.test/\">"
        "<a href=\"b.html\">x</a><svg><a href=\"svg.html\"></a></svg><area href=\" /c \">"
        "<a name=x><img src=i><IMG src=j><script></script>",
        "file:///arc/page.htm");
    EXPECT_EQ(d.title(), "Own & only");
    EXPECT_EQ(d.links().items, (List{"http://site.test/a/b.html", "http://site.test/c"}));
    EXPECT_EQ(d.images().length(), 2);
    EXPECT_EQ(d.scripts().length(), 1);
    // Both BASE elements are listed, though just the first sets the address, and the tag name is
    // matched in any case.
    EXPECT_EQ(d.getElementsByTagName("BASE").length(), 2);
    // The source has no body tag; the document still reports the one that HTML implies.
    EXPECT_EQ(d.getElementsByTagName("body").length(), 1);
}

// A saved copy's document is handed over once its tags are read, its links
// made after on the reading thread: they are the links a whole reading
// makes, a BASE after them included, and a copy opened again (or dropped)
// while they are being made takes nothing from the one before.
TEST(ParsedDocument, ASavedCopyHandedOverBeforeItsLinksHasTheSameLinks) {
    test::TempDir dir;
    std::string many;
    // Enough links to give the reading thread work that can still be going on when the copy is
    // used, opened again or dropped.
    for (int k = 0; k < 3000; ++k) many += "<a href=\"p" + std::to_string(k) + ".html\">k</a>";
    // In the first page the BASE follows a link it applies to, so links made without waiting for
    // it would come out different. The second page has no BASE, so an address carried over from
    // the first would show.
    const std::string pages[] = {
        "<title>One</title><a href=\"b.html\">x</a><base href=\"http://site.test/a/\">" + many,
        "<title>Two</title><area href=\" /c \"><img src=i>" + many,
    };
    for (int k = 0; k < 2; ++k) test::PutFile(dir / ("p" + std::to_string(k) + ".htm"), pages[k]);
    for (int round = 0; round < 20; ++round) {
        SavedCopy copy;
        for (int k = 0; k < 2; ++k) {
            const std::string path = dir / ("p" + std::to_string(k) + ".htm");
            copy.Open(path);
            // Odd rounds open the second file straight after the first and then destroy the copy
            // without asking for its document; even rounds compare each document in full.
            if (round % 2) continue;  // opened again, or dropped, at once
            IHTMLDocument* d = copy.Document();
            const cParsedDocument whole = cParsedDocument::FromFile(path);
            EXPECT_EQ(d->title(), whole.title());
            EXPECT_EQ(d->images().length(), whole.images().length());
            // Guards the next line, which uses the held links through a pointer.
            ASSERT_TRUE(d->HoldsLinks());
            EXPECT_EQ(d->HeldLinks()->items, whole.links().items);
            // The 3000 generated links and the one written before them; the img of the second page
            // is no link.
            EXPECT_EQ(d->links().items.size(), 3001u);
        }
    }
}

// What the full parser's tree holds, for the comparison below.
struct Reading {
    std::string title;
    // Multisets, because the tree builder may move elements: order is ignored, but a link found
    // twice on one side and once on the other still fails.
    std::multiset<std::string> links, images, styles;
};

// Goes through the tree depth first and copies what it finds into strings, so r outlives the
// parser's output. titled is shared by the whole recursion, which lets only the first HTML title
// count.
void Walk(const GumboNode* node, Reading& r, bool& titled) {
    // The node's content is a union, so its element part may be read only after this check.
    if (node->type != GUMBO_NODE_ELEMENT) return;
    const GumboElement& el = node->v.element;
    if (el.tag_namespace == GUMBO_NAMESPACE_HTML) {
        auto attr = [&](const char* n) -> const char* {
            const GumboAttribute* a = gumbo_get_attribute(&el.attributes, n);
            return a ? a->value : nullptr;
        };
        if ((el.tag == GUMBO_TAG_A || el.tag == GUMBO_TAG_AREA) && attr("href"))
            r.links.insert(attr("href"));
        if (el.tag == GUMBO_TAG_IMG && attr("src")) r.images.insert(attr("src"));
        if (attr("style")) r.styles.insert(attr("style"));
        if (el.tag == GUMBO_TAG_TITLE && !titled) {
            titled = true;
            for (unsigned i = 0; i < el.children.length; ++i) {
                const GumboNode* k = static_cast<const GumboNode*>(el.children.data[i]);
                if (k->type == GUMBO_NODE_TEXT || k->type == GUMBO_NODE_WHITESPACE)
                    r.title += k->v.text.text;
            }
        }
    }
    // Outside the namespace check on purpose: HTML elements can stand below an svg or math element
    // and must still be reached.
    for (unsigned i = 0; i < el.children.length; ++i)
        Walk(static_cast<const GumboNode*>(el.children.data[i]), r, titled);
}

// On every page saved from a real site, and every fixture page of what real
// pages hold, the scan reads what a full HTML5 parser reads (in document
// order the tree builder may move a link).
TEST(HtmlTags, ReadsRealPagesAsTheFullParserDoes) {
    const std::vector<std::filesystem::path> files =
        test::RealAndFixturePages(VORLAN_CORPUS_DIR, VORLAN_SOURCE_DIR);
    int pages = 0;
    for (const std::filesystem::path& file : files) {
        // Binary, so that line ends reach both parsers as they are in the file.
        std::ifstream f(file, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string html = ss.str();

        Reading full;
        bool titled = false;
        GumboOutput* out =
            gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        // Has to come before the output is destroyed, since Walk reads attribute values and text
        // that the output owns.
        Walk(out->root, full, titled);
        gumbo_destroy_output(&kGumboDefaultOptions, out);

        Reading scan;
        // Walk leaves this true once it has met a title; the scan's own search for the first one
        // starts afresh.
        titled = false;
        HtmlTags t(html);
        for (const HtmlTag& el : t.tags()) {
            if (el.foreign) continue;
            // An optional keeps a missing attribute apart from an empty one: href="" counts as a
            // link here, as it does in Walk, where the pointer is then not null.
            auto value = [&](const char* n) -> std::optional<std::string> {
                const HtmlAttribute* a = el.Attribute(n);
                return a ? std::optional<std::string>(t.Value(*a)) : std::nullopt;
            };
            if ((el.name == "a" || el.name == "area") && value("href"))
                scan.links.insert(*value("href"));
            if (el.name == "img" && value("src")) scan.images.insert(*value("src"));
            if (value("style")) scan.styles.insert(*value("style"));
            if (el.name == "title" && !titled) {
                titled = true;
                scan.title = t.Text(el);
            }
        }
        const std::string name = file.filename().string();
        // a reading for the text alone keeps the same text and the title's tags
        const HtmlTags text(html, HtmlTags::Reading::kText);
        EXPECT_EQ(text.VisibleText(), t.VisibleText()) << name;
        std::vector<std::string> titles, textTitles;
        // Titles inside svg are marked, so the comparison also fails when the two readings differ
        // on which title is foreign.
        for (const HtmlTag& el : t.tags())
            if (el.name == "title") titles.push_back(t.Text(el) + (el.foreign ? " (svg)" : ""));
        for (const HtmlTag& el : text.tags()) {
            // A reading for the text alone keeps no tags but titles.
            EXPECT_EQ(el.name, "title") << name;
            textTitles.push_back(text.Text(el) + (el.foreign ? " (svg)" : ""));
        }
        EXPECT_EQ(textTitles, titles) << name;
        EXPECT_EQ(scan.title, full.title) << name;
        EXPECT_EQ(scan.links, full.links) << name;
        EXPECT_EQ(scan.images, full.images) << name;
        EXPECT_EQ(scan.styles, full.styles) << name;
        // Real pages are read in pieces of 4096 bytes too, which puts cuts at places the made-up
        // cases do not think of.
        ExpectSameReading(html, 4096, name);
        ++pages;
    }
    // Without this the test would pass with nothing compared if no page were found.
    EXPECT_GT(pages, 0);
}

// A plain address is one that can be used without resolving it. Dots count only as whole path
// segments: "/.hidden/..twice" is plain, while "/./", "/../" and a final "/.." are not. Addresses
// without a scheme are refused, as they depend on the base.
TEST(PlainWebAddress, OnlyWhatResolvingGivesBackUnchanged) {
    struct Case {
        const char* address;
        bool plain;
    } cases[] = {
        {"http://a.com", true},
        {"https://www.a-b.com/x/y.html?q=1&r=2#top", true},
        {"http://a.com/~x;y=1&z,w*!$@:+", true},
        {"http://a.com/.hidden/..twice", true},
        {"HTTP://a.com/", false},
        {"http://A.com/", false},
        {"http://a.com:80/", false},
        {"http://user@a.com/", false},
        {"http://a..com/", false},
        {"http://a.com./", false},
        {"http://-a.com/", false},
        {"http://a-.com/", false},
        {"http://1.2.3/", false},
        {"http://127.0.0.1/", false},
        {"http://a.com/b/./c", false},
        {"http://a.com/b/../c", false},
        {"http://a.com/b/..", false},
        {"http://a.com/x?y#z#w", false},
        {"http://a.com/%41", false},
        {"http://a.com/a b", false},
        {"http://a.com/a\"b", false},
        {"http://a.com/\xC3\xA9", false},
        {"//a.com/", false},
        {"/x", false},
        {"ftp://a.com/", false},
    };
    const QUrl base("file:///arc/page.htm");
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainWebAddress(c.address), c.plain) << c.address;
        // Qt is asked about the plain ones alone. A refusal does not claim that resolving would
        // change the address, while a wrong acceptance would skip a change that was needed.
        if (c.plain) {
            EXPECT_EQ(base.resolved(QUrl(QString::fromUtf8(c.address)))
                          .toString(QUrl::FullyEncoded)
                          .toStdString(),
                      c.address);
        }
    }
}

}  // namespace
}  // namespace vorlan
