// The line scan's tokenizer against the tag scan (itself held to a full
// HTML5 parser) on real pages and the fixture pages: fed line by line as
// the line scan feeds it, it stands in markup wherever an attribute does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/html/HtmlTags.h"
#include "rewriter/TextScan.h"
#include "tests/support/SavedPages.h"

namespace vorlan {
namespace {

// Whether the tokenizer stands in markup before each character of html,
// fed one line at a time.
std::vector<bool> InMarkup(const std::string& html) {
    std::vector<bool> out(html.size());
    scan::MarkupScan m;
    std::size_t start = 0;
    while (start <= html.size()) {
        std::size_t end = html.find('\n', start);
        if (end == std::string::npos) end = html.size();
        const std::string_view line(html.data() + start, end - start);
        for (std::size_t i = 0; i < line.size(); ++i) {
            out[start + i] = m.InMarkup();
            m.Read(line, i);
        }
        m.EndLine();
        start = end + 1;
    }
    return out;
}

TEST(MarkupScan, StandsInMarkupWhereverTheTagScanFindsAnAttribute) {
    const std::vector<std::filesystem::path> files =
        test::RealAndFixturePages(VORLAN_CORPUS_DIR, VORLAN_SOURCE_DIR);
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        std::ifstream f(file, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string html = ss.str();
        const std::vector<bool> markup = InMarkup(html);
        const HtmlTags tags(html);
        int outside = 0, attributes = 0;
        for (const HtmlTag& t : tags.tags())
            for (const HtmlAttribute& a : t.attributes) {
                ++attributes;
                const std::size_t last = a.valueLength ? a.valueAt + a.valueLength - 1 : a.nameAt;
                if (!markup[a.nameAt] || !markup[last]) {
                    if (++outside <= 3)
                        ADD_FAILURE() << file.filename() << ": " << html.substr(a.nameAt, 80);
                }
            }
        EXPECT_EQ(outside, 0) << file.filename() << " of " << attributes << " attributes";
    }
}

// Tags the tokenizer ends where HTML5 ends them, whatever their names hold.
TEST(MarkupScan, WhereTagsEnd) {
    const struct {
        const char* html;
        // 'm' where a character is read inside a tag or comment, '.' in text
        // (a tag's "<" is read in text)
        const char* markup;
    } cases[] = {
        {"a<b>c", "..mm."},
        {"<a x\"=\"\" y>z", ".mmmmmmmmmm."},
        {"<a t=\"a>b\">c", ".mmmmmmmmmm."},
        {"<a t=a\"b>c", ".mmmmmmmm."},
        // quotes in a name or an unquoted value open no quoted value
        {"<a x\"=\">\" y>z", ".mmmmmmmmmmm."},
        {"<a x'=\">\" y>z", ".mmmmmmmmmmm."},
        {"<a t=a\"b c=\">\">d", ".mmmmmmmmmmmmmm."},
        {"<a =x>y", ".mmmmm."},
        {"<a/ b>c", ".mmmmm."},
        {"<!-- a > b -->c", ".mmmmmmmmmmmmm."},
        {"<!-->a", ".mmmm."},
        {"<!x>a", ".mmm."},
        {"<3 a", ".m.."},
        {"</>a", ".mm."},
        {"<script>a<b>\"</script>c", ".mmmmmmm......mmmmmmmm."},
        {"<title>a</titles></title>b", ".mmmmmm...........mmmmmmm."},
        // over lines (the line ends are no characters of the lines)
        {"<a\ntitle=\"a\n>\" b>c", ".m.mmmmmmmm.mmmmm."},
    };
    for (const auto& c : cases) {
        const std::vector<bool> m = InMarkup(c.html);
        std::string got;
        for (bool b : m) got += b ? 'm' : '.';
        EXPECT_EQ(got, c.markup) << c.html;
    }
}

}  // namespace
}  // namespace vorlan
