#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rewriter/CssReferences.h"
#include "rewriter/Srcset.h"

namespace vorlan {
namespace {

struct Found {
    std::string whole, written, value;  // the reference, its value as written, as CSS reads it
    bool import = false;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Found& f) {
    return o << "{" << f.whole << " | " << f.written << " | " << f.value
             << (f.import ? " | @import" : "") << "}";
}

TEST(CssReferences, EveryFormAndNothingElse) {
    const struct {
        const char* name;
        std::string css;
        std::vector<Found> found;
    } cases[] = {
        {"unquoted", "a{b:url(x.png)}", {{"url(x.png)", "x.png", "x.png"}}},
        {"upper case", "a{b:URL(x.png)}", {{"URL(x.png)", "x.png", "x.png"}}},
        {"mixed case", "a{b:Url(x.png)}", {{"Url(x.png)", "x.png", "x.png"}}},
        {"double quotes and blanks",
         "a{b:url( \"x y.png\" )}",
         {{"url( \"x y.png\" )", "x y.png", "x y.png"}}},
        {"single quotes", "a{b:url('x.png')}", {{"url('x.png')", "x.png", "x.png"}}},
        {"blanks around unquoted",
         "a{b:url(\t x.png\n )}",
         {{"url(\t x.png\n )", "x.png", "x.png"}}},
        {"two in a row",
         "a{b:url(x.png),url(\"y.png\")}",
         {{"url(x.png)", "x.png", "x.png"}, {"url(\"y.png\")", "y.png", "y.png"}}},
        {"an escaped parenthesis", "url(a\\).png)", {{"url(a\\).png)", "a\\).png", "a).png"}}},
        {"hex escapes",
         "url(\"\\e9t\\E9 .png\") url(\\31 .png)",
         {{"url(\"\\e9t\\E9 .png\")", "\\e9t\\E9 .png", "\xC3\xA9t\xC3\xA9.png"},
          {"url(\\31 .png)", "\\31 .png", "1.png"}}},
        {"an escaped quote",
         "url('it\\'s.png')",
         {{"url('it\\'s.png')", "it\\'s.png", "it's.png"}}},
        {"a continued line",
         "url(\"a\\\nb.png\")",
         {{"url(\"a\\\nb.png\")", "a\\\nb.png", "ab.png"}}},
        {"beyond ASCII",
         "url(\xC3\xA9.png)",
         {{"url(\xC3\xA9.png)", "\xC3\xA9.png", "\xC3\xA9.png"}}},
        {"an escaped name", "u\\72 l(x.png)", {{"u\\72 l(x.png)", "x.png", "x.png"}}},
        {"inline data",
         "a{b:url(data:image/png;base64,AA==)}",
         {{"url(data:image/png;base64,AA==)",
           "data:image/png;base64,AA==", "data:image/png;base64,AA=="}}},
        {"empty", "url() url(\"\")", {{"url()", "", ""}, {"url(\"\")", "", ""}}},
        {"cut off by the end", "a{b:url(x.png", {{"url(x.png", "x.png", "x.png"}}},
        {"a quote cut off by the end", "a{b:url('x.png", {{"url('x.png", "x.png", "x.png"}}},
        // comments and strings hold none
        {"in a comment", "/* url(x.png) */ a{b:url(y.png)}", {{"url(y.png)", "y.png", "y.png"}}},
        {"a comment after one",
         "a{b:url(x.png)/*url(y.png)*/}",
         {{"url(x.png)", "x.png", "x.png"}}},
        {"an unclosed comment", "a{} /* url(x.png)", {}},
        {"in a string", "a{content:\"url(x.png)\"}", {}},
        {"in a string past an escaped quote", "a{content:'it\\'s url(x.png)'}", {}},
        {"a string a line end cuts short",
         "a{content:\"abc\nb:url(x.png)}",
         {{"url(x.png)", "x.png", "x.png"}}},
        {"a quote escaped outside strings",
         "a\\\"b{c:url(x.png)}",
         {{"url(x.png)", "x.png", "x.png"}}},
        // what only looks like one
        {"a name ending in url", "a{b:myurl(x.png);c:-url(x);d:_url(x);e:#url(x)}", {}},
        {"a blank before the parenthesis", "a{b:url (x.png)}", {}},
        {"a blank inside unquoted", "url(a b.png) url(c.png)", {{"url(c.png)", "c.png", "c.png"}}},
        {"a quote inside unquoted", "url(a\"b.png) url(c.png)", {{"url(c.png)", "c.png", "c.png"}}},
        {"a parenthesis inside unquoted",
         "url(a(1).png) url(c.png)",
         {{"url(c.png)", "c.png", "c.png"}}},
        {"more than a string", "url(\"a.png\" x) url(c.png)", {{"url(c.png)", "c.png", "c.png"}}},
        // @import in both forms
        {"@import a string", "@import \"a.css\";", {{"\"a.css\"", "a.css", "a.css", true}}},
        {"@import a single-quoted string with media",
         "@import 'a.css' screen;",
         {{"'a.css'", "a.css", "a.css", true}}},
        {"@import url()", "@import url(a.css);", {{"url(a.css)", "a.css", "a.css", true}}},
        {"@IMPORT URL()", "@IMPORT URL(\"a.css\");", {{"URL(\"a.css\")", "a.css", "a.css", true}}},
        {"@import with no blank", "@import\"a.css\";", {{"\"a.css\"", "a.css", "a.css", true}}},
        {"@import past a comment",
         "@import /* x */ \"a.css\";",
         {{"\"a.css\"", "a.css", "a.css", true}}},
        {"@import in a comment", "/* @import \"a.css\"; */", {}},
        {"another rule",
         "@importer \"a.css\"; @media x{a{b:url(y.png)}}",
         {{"url(y.png)", "y.png", "y.png"}}},
        {"@namespace names no file",
         "@namespace svg url(http://www.w3.org/2000/svg); @namespace url(x); a{b:url(y.png)}",
         {{"url(y.png)", "y.png", "y.png"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Found> found;
        std::size_t last = 0;
        for (const CssReference& r : CssReferences(c.css)) {
            ASSERT_LE(last, r.at);
            ASSERT_LE(r.at, r.valueAt);
            ASSERT_LE(r.valueAt + r.valueLength, r.at + r.length);
            ASSERT_LE(r.at + r.length, c.css.size());
            last = r.at + r.length;
            found.push_back({c.css.substr(r.at, r.length), c.css.substr(r.valueAt, r.valueLength),
                             r.value, r.import});
        }
        EXPECT_EQ(found, c.found);
    }
}

TEST(Srcset, CandidatesAsHtmlReadsThem) {
    struct Candidate {
        std::string url, descriptor;
        bool operator==(const Candidate&) const = default;
    };
    const struct {
        const char* name;
        std::string value;
        std::vector<Candidate> candidates;
    } cases[] = {
        {"one URL", "a.png", {{"a.png", ""}}},
        {"densities", "a.png 1x, b.png 2x", {{"a.png", "1x"}, {"b.png", "2x"}}},
        {"widths without a blank after the comma",
         "a.png 100w,b.png 200w",
         {{"a.png", "100w"}, {"b.png", "200w"}}},
        {"a comma inside a URL", "images/a,b.png 1x", {{"images/a,b.png", "1x"}}},
        {"a comma inside a URL with no descriptor", "a,b.png", {{"a,b.png", ""}}},
        {"a comma ending a URL", "a.png, b.png", {{"a.png", ""}, {"b.png", ""}}},
        {"commas at the ends", ",a.png,,, b.png 2x,", {{"a.png", ""}, {"b.png", "2x"}}},
        {"blanks all round", " \t\na.png \n 1x \r\n", {{"a.png", "1x"}}},
        {"a comma inside parentheses",
         "a.png (x, y) 1x, b.png",
         {{"a.png", "(x, y) 1x"}, {"b.png", ""}}},
        {"inline data",
         "data:image/gif;base64,R0lG 1x, b.png 2x",
         {{"data:image/gif;base64,R0lG", "1x"}, {"b.png", "2x"}}},
        {"nothing", "", {}},
        {"commas and blanks only", " , ,\t", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Candidate> got;
        for (const SrcsetCandidate& s : ParseSrcset(c.value)) {
            ASSERT_LE(s.urlAt + s.urlLength, c.value.size());
            EXPECT_EQ(c.value.substr(s.urlAt, s.urlLength), s.url);
            got.push_back({s.url, s.descriptor});
        }
        EXPECT_EQ(got.size(), c.candidates.size());
        for (std::size_t k = 0; k < std::min(got.size(), c.candidates.size()); ++k) {
            EXPECT_EQ(got[k].url, c.candidates[k].url) << k;
            EXPECT_EQ(got[k].descriptor, c.candidates[k].descriptor) << k;
        }
    }
}

}  // namespace
}  // namespace vorlan
