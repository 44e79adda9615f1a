#include "siteindex/SearchQuery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "siteindex/ArchiveCatalogue.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

// What the user types, and the expression the index is given: every term a
// quoted string, the operators only those the parser itself writes.
TEST(SearchQuery, EveryTermIsQuoted) {
    struct Case {
        std::string typed, expression;
    } cases[] = {
        {"harbour", "\"harbour\""},
        {"harbour bridge", "\"harbour\" \"bridge\""},
        {"\"harbour bridge\"", "\"harbour bridge\""},
        {"harb*", "\"harb\"*"},
        {"harb**", "\"harb\"*"},
        {"\"harbour bri\"*", "\"harbour bri\"*"},
        {"harbour OR port", "(\"harbour\" OR \"port\")"},
        {"a OR b OR c d", "(\"a\" OR \"b\" OR \"c\") AND \"d\""},
        {"d a OR b", "\"d\" AND (\"a\" OR \"b\")"},
        {"d* e a OR b", "\"d\"* \"e\" AND (\"a\" OR \"b\")"},
        {"a OR b c OR d", "(\"a\" OR \"b\") AND (\"c\" OR \"d\")"},
        {"harbour or port", "\"harbour\" \"or\" \"port\""},
        {"OR harbour", "\"harbour\""},
        {"harbour OR", "\"harbour\""},
        {"harbour OR OR port", "(\"harbour\" OR \"port\")"},
        {"harbour OR -port", "(\"harbour\") NOT \"port\""},
        {"harbour -ferry", "(\"harbour\") NOT \"ferry\""},
        {"-ferry harbour -\"old pier\"", "(\"harbour\") NOT \"ferry\" NOT \"old pier\""},
        {"a OR b -c", "((\"a\" OR \"b\")) NOT \"c\""},
        {"-ferry", ""},
        {"-OR harbour", "(\"harbour\") NOT \"OR\""},
        {"harbour - ferry", "\"harbour\" \"ferry\""},  // a lone dash is nothing
        {"-", ""},
        {"*", ""},
        {"harbour *", "\"harbour\""},
        {"NEAR(harbour port)", "\"NEAR(harbour\" \"port)\""},
        {"NEAR(harbour port, 2)", "\"NEAR(harbour\" \"port,\" \"2)\""},
        {"title:harbour", "\"title:harbour\""},
        {"{title body}:harbour", "\"{title\" \"body}:harbour\""},
        {"^harbour", "\"^harbour\""},
        {"harbour AND port", "\"harbour\" \"AND\" \"port\""},
        {"harbour NOT port", "\"harbour\" \"NOT\" \"port\""},
        {"\"unclosed phrase", "\"unclosed phrase\""},
        {"say \"\"\"\"hi", "\"say\" \"hi\""},
        {"a\"b", "\"a\" \"b\""},
        {"\"a \"\" b\"", "\"a \" \" b\""},
        {std::string("harbour\0port", 12), "\"harbour\" \"port\""},
        {std::string("\"harbour\0port\"", 14), "\"harbour port\""},
        {"harbour\tport\r\nferry", "\"harbour\" \"port\" \"ferry\""},
        {"( ) : ^ * \" -", ""},
        {"", ""},
        {"\xE6\x9D\xB1\xE4\xBA\xAC*", "\"\xE6\x9D\xB1 \xE4\xBA\xAC\"*"},
    };
    // and the index reads each expression as written
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(body, content='')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    for (const Case& c : cases) {
        EXPECT_EQ(FullTextQuery(c.typed), c.expression) << c.typed;
        if (c.expression.empty()) continue;
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?", -1, &st, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(st, 1, c.expression.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << c.expression << ": " << sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

TEST(SearchQuery, ALongTextIsCut) {
    std::string typed;
    for (int k = 0; k < 5000; ++k) typed += "w" + std::to_string(k) + (k % 2 ? " OR " : " -");
    const std::vector<SearchTerm> terms = ParseSearch(typed);
    EXPECT_EQ(terms.size(), kMaxSearchTerms);
    EXPECT_FALSE(terms.back().orNext);
    EXPECT_EQ(ParseSearch(std::string(1 << 20, '"')).size(), 0u);
    EXPECT_EQ(ParseSearch(std::string(1 << 20, 'a')).size(), 1u);
}

// Whatever is typed, the index takes the expression: a search finds pages
// or none, and never fails.
TEST(SearchQuery, HostileTextNeverFailsASearch) {
    test::TempDir dir;
    const std::string root = dir.path();
    test::PutFile(root + "A.COM/P.html",
                  "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n<html><head><title>Port"
                  "</title></head><body><p>harbour near the old pier</p></body></html>\r\n");
    ArchiveCatalogue c(root);
    c.Record({"http://a.com/p.html", "", "A.COM", "A.COM/P.html", 1, 1});
    std::string longText;
    for (int k = 0; k < 3000; ++k) longText += "harbour OR -\"x" + std::to_string(k) + "\" ";
    const std::string hostile[] = {
        "NEAR(",
        "NEAR(harbour pier)",
        "NEAR(harbour pier, 0)",
        "title:",
        "col:harbour",
        "body:harbour",
        "{title}:harbour",
        "^",
        "^harbour",
        "\"",
        "\"\"\"",
        "harbour\"",
        "*",
        "**",
        "harbour*\"*",
        "-",
        "--",
        "-*",
        "- -",
        "OR",
        "OR OR",
        "AND",
        "NOT harbour",
        "harbour NOT",
        "(harbour",
        "harbour)",
        ")(",
        "+harbour",
        "pier harbour OR port",
        "pier* harbour OR port -ferry harb*",
        std::string("harbour\0", 8),
        std::string("\0\0", 2),
        std::string(100000, 'x'),
        longText,
        "\xFF\xFE harbour",
        "\xE2\x80\x94",
        "-\xE2\x80\x94 harbour",
    };
    for (const std::string& h : hostile) {
        SCOPED_TRACE(h.substr(0, 40));
        EXPECT_NO_THROW({
            const SearchResults r = c.SearchCounted(h);
            EXPECT_EQ(r.total, r.hits.size());
            EXPECT_LE(r.hits.size(), 1u);
        });
    }
    EXPECT_EQ(c.Search("harbour OR -\"x1\"").size(), 1u);
    EXPECT_EQ(c.Search("NEAR(harbour pier)").size(), 0u);
    EXPECT_EQ(c.Search("-\xE2\x80\x94 harbour").size(), 1u);
}

}  // namespace
}  // namespace vorlan
