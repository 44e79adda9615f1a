#include "rewriter/ArchiveExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/Module1.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using test::GetFile;
using test::PutFile;

// An offline copy as the rewriter writes it.
std::string Copy(const std::string& body) {
    return "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n" + body;
}

class Export : public ::testing::Test {
  protected:
    Export() {
        PutFile(site + "Index.html", Copy("front"));
        PutFile(site + "NEWS/2004/STORY.html", Copy("story"));
        PutFile(site + "NEWS/2004/INDEX.html", Copy("section"));
        PutFile(site + "images/logo.gif", "GIF");
        PutFile(site + "scripts/site.js", "js");
    }
    test::TempDir t;
    std::string root = t / "ARC/";
    std::string site = root + "EXAMPLE.COM/";
};

TEST_F(Export, ReferencesRelativeToThePageInTheCaseOnDisk) {
    const std::string page = site + "NEWS/2004/";
    struct C {
        const char *in, *out;
    } cases[] = {
        {"./.\\IMAGES\\logo.gif", "../../images/logo.gif"},
        {"./scripts\\site.js", "../../scripts/site.js"},
        {"news/2004/story.html#part", "STORY.html#part"},
        {"news/2004/story.html?x=1", "STORY.html?x=1"},
        {"index.html", "../../Index.html"},
        {"news/2004/", "INDEX.html"},  // a folder: its archived index page
        {"", ""},
        {"#top", "#top"},
        {"http://www.example.com/a.html", "http://www.example.com/a.html"},
        {"//cdn.example.net/x.js", "//cdn.example.net/x.js"},
        {"mailto:desk@example.com", "mailto:desk@example.com"},
        {"data:image/gif;base64,R0lG", "data:image/gif;base64,R0lG"},
        // never archived: online, where the page had it
        {"sports/missing.html", "http://www.example.com/sports/missing.html"},
        {"sports/missing.html?id=3#c", "http://www.example.com/sports/missing.html?id=3#c"},
        {"sports/", "http://www.example.com/sports/"},
        {"news/", "http://www.example.com/news/"},  // a folder without its index page
        {"news/2004/../2004/gone.html", "http://www.example.com/news/2004/gone.html"},
        {"news/2004/story.htm", "http://www.example.com/news/2004/story.htm"},  // not exported
        {"images/logo.gif", "../../images/logo.gif"},  // a site address of a shared file
        {"images/other.gif", "http://www.example.com/images/other.gif"},
        // the rewriter's own shared references stay, their file there or not
        {"./.\\IMAGES\\gone.gif", "../../images/gone.gif"},
        {"scripts\\gone.js", "../../scripts/gone.js"},
        {"../OTHER.COM/x.html", "../../../OTHER.COM/x.html"},  // no site address of this site
    };
    PutFile(site + "NEWS/2004/STORY.htm", "the engine's online copy");
    for (const C& c : cases)
        EXPECT_EQ(ExportedReference(c.in, site, page, "http://www.example.com/"), c.out) << c.in;
    // with no site address every reference stays inside the export
    EXPECT_EQ(ExportedReference("sports/missing.html", site, page, ""),
              "../../sports/missing.html");
    // the BASE goes whole, whatever its value holds
    EXPECT_EQ(ExportedPage("<head><BASE href=\"" + site + "a>b\" target=x><p>", site, page,
                           "http://www.example.com/"),
              "<head><p>");
}

TEST_F(Export, APortableCopyBesideTheArchiveLeftAsItIs) {
    PutFile(site + "NEWS/2004/STORY.html",
            Copy("<html><head><BASE href=\"" + site +
                 "\"><style>p{background:url(./.\\IMAGES\\logo.gif)}</style></head><body>"
                 "<img src=\"./.\\IMAGES\\logo.gif\" srcset=\"./.\\IMAGES\\logo.gif 2x\" "
                 "style=\"background:url('./.\\IMAGES\\logo.gif')\"><a href=\"index.html\">home</a>"
                 "</body></html>"));
    PutFile(site + "NEWS/2004/STORY.htm", "the browser's own copy");
    PutFile(site + "NEWS/2004/STORY_files/x.gif", "its files");
    PutFile(root + "catalogue.sqlite3", "catalogue");
    const std::string before = GetFile(site + "NEWS/2004/STORY.html");
    const std::string out = t / "EXPORT";
    EXPECT_EQ(ExportToFolder(root, out), 5u);
    EXPECT_EQ(test::Tree(out),
              (std::set<std::string>{"EXAMPLE.COM/", "EXAMPLE.COM/Index.html", "EXAMPLE.COM/NEWS/",
                                     "EXAMPLE.COM/NEWS/2004/", "EXAMPLE.COM/NEWS/2004/INDEX.html",
                                     "EXAMPLE.COM/NEWS/2004/STORY.html", "EXAMPLE.COM/images/",
                                     "EXAMPLE.COM/images/logo.gif", "EXAMPLE.COM/scripts/",
                                     "EXAMPLE.COM/scripts/site.js"}));
    EXPECT_EQ(
        GetFile(out + "/EXAMPLE.COM/NEWS/2004/STORY.html"),
        "<!DOCTYPE html>\r\n<!-- saved from url=(1) "
        "-->\r\n<html><head><style>p{background:url(../../images/logo.gif)}</style></head><body>"
        "<img src=\"../../images/logo.gif\" srcset=\"../../images/logo.gif 2x\" "
        "style=\"background:url('../../images/logo.gif')\"><a href=\"../../Index.html\">home"
        "</a></body></html>");
    EXPECT_EQ(GetFile(site + "NEWS/2004/STORY.html"), before);
    // not into the archive itself, whatever the letter case
    EXPECT_THROW(ExportToFolder(root, t / "arc/EXAMPLE.COM/copy"), FileError);
    EXPECT_THROW(ExportToFolder(root, t.path()), FileError);
}

}  // namespace
}  // namespace vorlan
