#include "platform/engine/SaveRules.h"

#include <gtest/gtest.h>

#include "platform/store/cRegistry.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

TEST(SaveRules, WhereTheSaveLands) {
    test::TempDir t;
    const std::string store = t / "registry.sqlite3";
    std::filesystem::create_directories(t / "ARC/SITE/NEWS");
    auto saveDirectory = [&](const std::string& dir) {
        cRegistry reg(store);
        reg.ClassKey = HKEY_CURRENT_USER;
        reg.SectionKey = kBrowserKey;
        reg.ValueKey = "Save Directory";
        reg.ValueType = REG_SZ;
        reg.SetValue(dir);
    };
    EXPECT_FALSE(SaveBase(store, "STORY")) << "no setting yet";
    struct Case {
        std::string dir, title;
        std::optional<std::string> base;
    } cases[] = {
        {t / "ARC/SITE/NEWS", "STORY", t / "ARC/SITE/NEWS/STORY"},
        {t / "ARC/SITE/NEWS/", "STORY", t / "ARC/SITE/NEWS/STORY"},
        {t / "arc/site/news", "STORY", t / "ARC/SITE/NEWS/STORY"},  // the folder's own case
        {t / "ARC/SITE/CGI/FIND?X=1", "FIND", std::nullopt},        // never made by the save
        {t / "ARC/SITE/NEWS", "", std::nullopt},
        {t / "ARC/SITE/NEWS", "..", std::nullopt},
        {t / "ARC/SITE/NEWS", "a/b", std::nullopt},
        {t / "ARC/SITE/NEWS", std::string(250, 'x'), std::nullopt},  // no room for "_files"
    };
    for (const Case& c : cases) {
        saveDirectory(c.dir);
        EXPECT_EQ(SaveBase(store, c.title), c.base) << c.dir << " " << c.title;
    }
    EXPECT_FALSE(test::Exists(t / "ARC/SITE/CGI"));
}

TEST(SaveRules, SixteenBitPagesAndSavedUserInfo) {
    using namespace std::string_literals;
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xFF\xFE<\0p\0>\0\xE9\0\x3D\xD8\x00\xDE"s, "\xEF\xBB\xBF<p>\xC3\xA9\xF0\x9F\x98\x80"},
        {"\xFE\xFF\0<\0a\x30\x42"s, "\xEF\xBB\xBF<a\xE3\x81\x82"},
        {"\xFF\xFE\x00\xD8x\0"s, "\xEF\xBB\xBF\xEF\xBF\xBDx"},  // half a pair
        {"plain \xFF\xFE inside", "plain \xFF\xFE inside"},
    };
    for (const Case& c : cases) EXPECT_EQ(AsUtf8(c.in), c.out);

    EXPECT_EQ(
        WithoutSavedUserInfo("<!-- saved from url=(0033)http://u:pw@www.example.com/a -->\r\n<p>"),
        "<!-- saved from url=(0024)http://www.example.com/a -->\r\n<p>");
    const std::string plain = "<!-- saved from url=(0024)http://www.example.com/a -->";
    EXPECT_EQ(WithoutSavedUserInfo(plain), plain);
    // the addresses the engine resolved against the page's lose them too
    const struct {
        const char *in, *out;
    } pages[] = {
        {"<!-- saved from url=(0046)http://ann:s3cr3t@www.example.com/news/p.html -->\r\n"
         "<a href=\"http://ann:s3cr3t@www.example.com/news/other.html\">o</a>"
         "<img src=\"https://ann:s3cr3t@www.example.com/a.png\">"
         "<a href=\"http://bob:other@www.example.com/b.html\">b</a>",
         "<!-- saved from url=(0034)http://www.example.com/news/p.html -->\r\n"
         "<a href=\"http://www.example.com/news/other.html\">o</a>"
         "<img src=\"https://www.example.com/a.png\">"
         "<a href=\"http://bob:other@www.example.com/b.html\">b</a>"},
        {"<!-- saved from url=(0029)http://a&b:p@www.example.com/ -->\r\n"
         "<a href=\"http://a&amp;b:p@www.example.com/x\">x</a>",
         "<!-- saved from url=(0023)http://www.example.com/ -->\r\n"
         "<a href=\"http://www.example.com/x\">x</a>"},
        {"<!-- saved from url=(0029)http://reader@www.example.com/ -->\r\n"
         "<a href=\"http://reader@www.example.com/x\">x</a>",
         "<!-- saved from url=(0023)http://www.example.com/ -->\r\n"
         "<a href=\"http://www.example.com/x\">x</a>"},
    };
    for (const auto& p : pages) EXPECT_EQ(WithoutSavedUserInfo(p.in), p.out);

    test::TempDir t;
    test::PutFile(t / "p.htm", "\xFF\xFE\n\0<\0"s);
    ToCrLf(t / "p.htm");
    EXPECT_EQ(test::GetFile(t / "p.htm"), "\xEF\xBB\xBF\r\n<");

    // the frames saved beside the page lose them too; its other files stay as they are
    const std::string framed =
        "<!-- saved from url=(0029)http://u:pw@www.example.com/f -->\n"
        "<a href=\"http://u:pw@www.example.com/g\">g</a>";
    const std::string plainFrame =
        "<!-- saved from url=(0024)http://www.example.com/f -->\n"
        "<a href=\"http://www.example.com/g\">g</a>";
    test::PutFile(t / "q.htm", framed);
    test::PutFile(t / "q_files/frame.html", framed);
    test::PutFile(t / "q_files/deeper/frame(1).htm", framed);
    test::PutFile(t / "q_files/style.css", framed);
    ToCrLf(t / "q.htm");
    EXPECT_EQ(test::GetFile(t / "q.htm"), CrLfText(plainFrame));
    EXPECT_EQ(test::GetFile(t / "q_files/frame.html"), plainFrame);
    EXPECT_EQ(test::GetFile(t / "q_files/deeper/frame(1).htm"), plainFrame);
    EXPECT_EQ(test::GetFile(t / "q_files/style.css"), framed);
}

TEST(SaveRules, APrivateSaveNamesThePageItIsOf) {
    const std::string page = "http://www.example.com/story.0.html";
    const struct {
        const char* what;
        std::string in, address, out;
    } cases[] = {
        {"a private profile's save",
         "<!DOCTYPE html>\r\n<!-- saved from url=(0014)about:internet -->\r\n<p>", page,
         "<!DOCTYPE html>\r\n<!-- saved from url=(0035)" + page + " -->\r\n<p>"},
        {"an address of its own kept", "<!-- saved from url=(0023)http://www.example.com/ -->",
         page, "<!-- saved from url=(0023)http://www.example.com/ -->"},
        {"no line", "<html><p>", page, "<html><p>"},
        {"no address given", "<!-- saved from url=(0014)about:internet -->", "",
         "<!-- saved from url=(0014)about:internet -->"},
        {"no web address given", "<!-- saved from url=(0014)about:internet -->",
         "file:///tmp/p.html", "<!-- saved from url=(0014)about:internet -->"},
        {"an address that would end the comment", "<!-- saved from url=(0014)about:internet -->",
         "http://www.example.com/a-->b", "<!-- saved from url=(0014)about:internet -->"},
        {"an address that would end the line", "<!-- saved from url=(0014)about:internet -->",
         "http://www.example.com/a\r\n<b>", "<!-- saved from url=(0014)about:internet -->"},
        {"a line too far into the page", std::string(2000, ' ') + "<!-- saved from url=(1) -->",
         page, std::string(2000, ' ') + "<!-- saved from url=(1) -->"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithSavedFromAddress(c.in, c.address), c.out) << c.what;

    // the saved copy then tells it, without the page's user name and password
    test::TempDir t;
    test::PutFile(t / "p.htm",
                  "<!-- saved from url=(0014)about:internet -->\n"
                  "<a href=\"http://u:pw@www.example.com/g\">g</a>");
    ToCrLf(t / "p.htm", "http://u:pw@www.example.com/f");
    const std::string saved = test::GetFile(t / "p.htm");
    EXPECT_EQ(saved,
              "<!-- saved from url=(0024)http://www.example.com/f -->\r\n"
              "<a href=\"http://www.example.com/g\">g</a>");
    EXPECT_EQ(SavedFromAddress(saved), "http://www.example.com/f");
}

// The one reader of the saved copy's "saved from url" line.
TEST(SaveRules, TheAddressTheSavedFromLineNames) {
    const std::string line = "<!-- saved from url=(0034)http://www.example.com/news/p.html -->";
    const struct {
        const char* name;
        std::string text, address;
    } cases[] = {
        {"on the second line", "<!DOCTYPE html>\r\n" + line + "\r\n<html>",
         "http://www.example.com/news/p.html"},
        {"first", line, "http://www.example.com/news/p.html"},
        {"https in capitals", "<!-- saved from url=(0021)HTTPS://www.a.com/x -->",
         "HTTPS://www.a.com/x"},
        {"after a long first line", std::string(3000, 'd') + "\r\n" + line,
         "http://www.example.com/news/p.html"},
        {"beyond the head", std::string(kSavedMarkReach + 1, 'd') + line, ""},
        {"the offline copy's own", "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n", ""},
        {"no web address", "<!-- saved from url=(0013)about:internet -->", ""},
        {"a file address", "<!-- saved from url=(0015)file:///etc/pwd -->", ""},
        {"not closed", "<!-- saved from url=(0034)http://www.example.com/news/p.html\r\n", ""},
        {"no comment", "<p>saved from url=(0019)http://www.a.com/ --></p>", ""},
        {"none", "<html></html>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavedFromAddress(c.text), c.address);
    }
}

TEST(SaveRules, LineEndsAsTheComponentWritesThem) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"\n", "\r\n"},
        {"a\rb", "a\rb"},
        {"", ""},
        {"\n\n", "\r\n\r\n"},
        {"x\r\n\ny", "x\r\n\r\ny"},
    };
    for (const Case& c : cases) EXPECT_EQ(CrLfText(c.in), c.out) << c.in;
    test::TempDir t;
    test::PutFile(t / "p.htm", "one\ntwo\r\n");
    ToCrLf(t / "p.htm");
    EXPECT_EQ(test::GetFile(t / "p.htm"), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace vorlan
