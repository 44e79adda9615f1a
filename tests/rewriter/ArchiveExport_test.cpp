#include "rewriter/ArchiveExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "platform/files/Module1.h"
#include "rewriter/ResourceGatherer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Warc.h"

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
    // a link to a page never archived leads online, what the page shows never does
    EXPECT_EQ(
        ExportedPage("<a href=\"sports/x.html\"><img src=\"sports/x.gif\"></a>"
                     "<area href=\"sports/\"><link href=\"sports/x.css\">",
                     site, page, "http://www.example.com/"),
        "<a href=\"http://www.example.com/sports/x.html\"><img src=\"../../sports/x.gif\">"
        "</a><area href=\"http://www.example.com/sports/\"><link href=\"../../sports/x.css\">");
    // a link to the site folder itself, through the BASE, opens its front page
    EXPECT_EQ(ExportedPage("<a href=\"\">home</a><a href=\" ./\">home</a><img src=\"\">", site,
                           page, "http://www.example.com/"),
              "<a href=\"../../Index.html\">home</a><a href=\"../../Index.html\">home</a>"
              "<img src=\"\">");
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

// The export reads style text and srcset values as the gatherer does: each
// rewrites the references the other takes, and no others.
TEST_F(Export, TakesTheReferencesTheGathererTakes) {
    const struct {
        const char* name;
        bool srcset;  // a srcset value, else a style element's text
        std::string text;
        std::vector<std::string> refs;  // what both rewrite, in order
        std::string exported;
    } cases[] = {
        {"upper case",
         false,
         "p{background:URL(img/a.png)}",
         {"img/a.png"},
         "p{background:URL(../img/a.png)}"},
        {"in a comment",
         false,
         "/* url(img/a.png) */p{background:url(img/b.png)}",
         {"img/b.png"},
         "/* url(img/a.png) */p{background:url(../img/b.png)}"},
        {"in a string",
         false,
         "p:after{content:\"url(img/a.png)\"}",
         {},
         "p:after{content:\"url(img/a.png)\"}"},
        {"quoted with blanks",
         false,
         "p{background:url( 'img/a.png' )}",
         {"img/a.png"},
         "p{background:url( '../img/a.png' )}"},
        {"inline data",
         false,
         "p{background:url(data:image/png;base64,AA==)}",
         {},
         "p{background:url(data:image/png;base64,AA==)}"},
        {"a fragment", false, "p{filter:url(#f)}", {}, "p{filter:url(#f)}"},
        {"a name ending in url",
         false,
         "p{background:myurl(img/a.png)}",
         {},
         "p{background:myurl(img/a.png)}"},
        {"a bad URL",
         false,
         "p{background:url(img/a b.png)}",
         {},
         "p{background:url(img/a b.png)}"},
        {"@import a string",
         false,
         "@import \"css/a.css\";",
         {"css/a.css"},
         "@import \"../css/a.css\";"},
        {"@import url()",
         false,
         "@import url(css/a.css) screen;",
         {"css/a.css"},
         "@import url(../css/a.css) screen;"},
        {"a comma inside a candidate",
         true,
         "img/a,b.png 1x",
         {"img/a,b.png"},
         "../img/a,b.png 1x"},
        {"a comma ending a candidate",
         true,
         "img/a.png, img/b.png",
         {"img/a.png", "img/b.png"},
         "../img/a.png, ../img/b.png"},
        {"descriptors",
         true,
         "img/a.png 1x,img/b.png 2x",
         {"img/a.png", "img/b.png"},
         "../img/a.png 1x,../img/b.png 2x"},
        {"an inline data candidate",
         true,
         "data:image/gif;base64,R0lG 1x, img/b.png 2x",
         {"img/b.png"},
         "data:image/gif;base64,R0lG 1x, ../img/b.png 2x"},
    };
    const std::string images = t / "gathered/";
    CreateFolder(images);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = [&](const std::string& text) {
            return c.srcset ? "<img srcset=\"" + text + "\">" : "<style>" + text + "</style>";
        };
        std::vector<std::string> asked, wanted;
        for (const std::string& r : c.refs) wanted.push_back("http://www.example.com/" + r);
        ResourceGatherer g([&](const std::string& url) -> std::optional<std::string> {
            asked.push_back(url);
            return "bytes";
        });
        std::map<std::string, std::string> sheets;
        const ResourceGatherer::Page where{
            "http://www.example.com/", images, t / "P_files/", "P_files/", {}, {}};
        const std::string gathered = g.GatherPage(page(c.text), where, sheets);
        EXPECT_EQ(asked, wanted);
        EXPECT_EQ(gathered == page(c.text), c.refs.empty()) << gathered;
        EXPECT_EQ(ExportedPage(page(c.text), site, site + "NEWS/", ""), page(c.exported));
    }
}

// Every offline copy, wherever it sits, told by what it is: a folder named
// like the engine's or the shared ones, a hidden one, a page whose name is
// taken by the engine's folder; the engine's files beside them stay out.
TEST_F(Export, EveryOfflineCopyWhereverItSits) {
    const std::string base = "<html><head><BASE href=\"" + site + "\"></head><body>";
    const std::string frame =
        "<!DOCTYPE html>\r\n<!-- saved from url=(0027)http://www.example.com/f.html -->\r\nf";
    const struct {
        const char* path;
        bool page;  // exported as a page; else left out
    } cases[] = {
        {".WELL-KNOWN/SECURITY.html", true},
        {"X_FILES/TRUTH.html", true},
        {"images/GALLERY.html", true},
        {"scripts/TOOLS.html", true},
        {"NEWS/2004/STORY_files/INNER.html", true},  // the engine's folder holds a page too
        {"images/GALLERY.htm", false},               // the online copies
        {"X_FILES/TRUTH.htm", false},
        {"images/GALLERY_files/g.gif", false},  // the engine's files of the page
        {"NEWS/2004/STORY_files/frame.html", false},
        {"X_FILES/NOTES.html", false},  // an .html the rewriter never wrote
    };
    for (const auto& c : cases)
        PutFile(site + c.path, c.page                      ? Copy(base + c.path + "</body></html>")
                               : EndsWith(c.path, ".html") ? frame
                                                           : "the engine's");
    const std::string out = t / "EXPORT/";
    ExportToFolder(root, out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string file = out + "EXAMPLE.COM/" + c.path;
        ASSERT_EQ(test::Exists(file), c.page);
        if (!c.page) continue;
        const std::string page = GetFile(file);
        EXPECT_EQ(page.find("<BASE"), std::string::npos);
        EXPECT_EQ(page.find(root), std::string::npos) << "this machine's archive in " << page;
        EXPECT_NE(page.find(c.path), std::string::npos);
    }
    // the shared files are still the shared folders' own
    EXPECT_TRUE(test::Exists(out + "EXAMPLE.COM/images/logo.gif"));
    EXPECT_TRUE(test::Exists(out + "EXAMPLE.COM/scripts/site.js"));
}

// No file or folder reached through a link that leads out of the archive is
// read, and each is named; a link inside it is read where it leads, and an
// archive root that is itself a link works as any other.
TEST_F(Export, LinksOutOfTheArchiveAreLeftOutAndNamed) {
    namespace fs = std::filesystem;
    const std::string outside = t / "OUTSIDE/";
    PutFile(outside + "secret.html", Copy("<p>secret of the machine</p>"));
    PutFile(outside + "pages/LEAK.html", Copy("<p>secret of the machine</p>"));
    PutFile(outside + "logo.css", "secret of the machine");
    fs::create_symlink(outside + "secret.html", site + "NEWS/LINKED.html");
    fs::create_symlink("../../../../OUTSIDE/secret.html", site + "NEWS/2004/REL.html");
    fs::create_symlink(outside + "pages", site + "PAGES");
    fs::create_symlink(outside + "logo.css", site + "images/style.css");
    fs::create_symlink(site + "NEWS/2004/STORY.html", site + "NEWS/SAME.html");  // inside
    fs::create_symlink(site + "NEWS", site + "LOOP");                            // inside, a folder
    fs::create_symlink(root, t / "LINKED-ARC");

    for (const std::string& from : {root, t / "LINKED-ARC/"}) {
        SCOPED_TRACE(from);
        std::vector<std::string> told;
        const std::string out = t / "EXPORT";
        ExportToFolder(from, out, [&](const std::string& m) { told.push_back(m); });
        EXPECT_EQ(told.size(), 4u);
        for (const char* link :
             {"NEWS/LINKED.html", "NEWS/2004/REL.html", "PAGES", "images/style.css"}) {
            std::size_t naming = 0;
            for (const std::string& m : told)
                naming += m.find("EXAMPLE.COM/" + std::string(link) + " ") != std::string::npos;
            EXPECT_EQ(naming, 1u) << link;
        }
        EXPECT_EQ(test::Tree(out + "/EXAMPLE.COM"),
                  (std::set<std::string>{"Index.html", "NEWS/", "NEWS/SAME.html", "NEWS/2004/",
                                         "NEWS/2004/INDEX.html", "NEWS/2004/STORY.html", "images/",
                                         "images/logo.gif", "scripts/", "scripts/site.js"}));
        EXPECT_NE(GetFile(out + "/EXAMPLE.COM/NEWS/SAME.html").find("story"), std::string::npos);
        // the WARC the same
        told.clear();
        const std::string warc = t / "archive.warc.gz";
        EXPECT_EQ(ExportToWarc(from, warc, [&](const std::string& m) { told.push_back(m); }), 6u);
        EXPECT_EQ(told.size(), 4u);
        const std::string bytes = GetFile(warc);
        for (const test::WarcRecord& r : test::ReadWarc(bytes))
            EXPECT_EQ(r.block.find("secret"), std::string::npos) << r.fields.at("WARC-Target-URI");
        fs::remove_all(out);
    }
}

// The WARC file is written record by record: a file larger than the pieces
// it is read in goes whole, in a record of its own, its length counted in 64
// bits.
TEST_F(Export, TheWarcStreamsEachFileWhole) {
    std::string big(kExportPiece * 2 + 12345, '\0');
    std::uint32_t x = 12345;
    for (char& c : big) {
        x = x * 1103515245u + 12345u;  // little to compress
        c = static_cast<char>(x >> 24);
    }
    PutFile(site + "images/film.bin", big);
    const std::string warc = t / "out.warc.gz";
    EXPECT_EQ(ExportToWarc(root, warc), 6u);
    const std::vector<test::WarcRecord> records = test::ReadWarc(GetFile(warc));
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].fields.at("WARC-Type"), "warcinfo");
    std::map<std::string, std::string> blocks;
    std::set<std::string> ids;
    for (const test::WarcRecord& r : records) {
        ids.insert(r.fields.at("WARC-Record-ID"));
        if (r.fields.at("WARC-Type") == "resource")
            blocks[r.fields.at("WARC-Target-URI")] = r.block;
    }
    EXPECT_EQ(ids.size(), records.size());
    ASSERT_TRUE(blocks.count("http://example.com/images/film.bin"));
    EXPECT_TRUE(blocks.at("http://example.com/images/film.bin") == big);
    EXPECT_EQ(blocks.at("http://example.com/scripts/site.js"), "js");
    EXPECT_EQ(blocks.at("http://example.com/NEWS/2004/STORY.html"), Copy("story"));

    const std::string head =
        WarcRecordHead("resource", {{"WARC-Target-URI", "http://a/"}}, std::uint64_t{5} << 32);
    EXPECT_NE(head.find("\r\nContent-Length: 21474836480\r\n\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
}

// A WARC file never goes into the archive, whatever the name or link that
// leads there; nothing there changes.
TEST_F(Export, TheWarcNeverLandsInTheArchive) {
    namespace fs = std::filesystem;
    PutFile(root + "catalogue.sqlite3", "catalogue");
    fs::create_symlink(site + "Index.html", t / "to-page.warc");
    fs::create_symlink(root, t / "arc-link");
    fs::create_symlink(root + "new.warc", t / "to-nothing.warc");
    const std::string page = GetFile(site + "Index.html");
    for (const std::string& target :
         {site + "Index.html", root + "catalogue.sqlite3", t / "arc/example.com/index.html",
          t / "to-page.warc", t / "arc-link/new.warc", t / "to-nothing.warc", root + "new.warc",
          root}) {
        SCOPED_TRACE(target);
        try {
            ExportToWarc(root, target);
            ADD_FAILURE() << "written";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("inside the archive"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(GetFile(site + "Index.html"), page);
    EXPECT_EQ(GetFile(root + "catalogue.sqlite3"), "catalogue");
    EXPECT_FALSE(test::Exists(root + "new.warc"));
    EXPECT_EQ(ExportToWarc(root, t / "fine.warc.gz"), 5u);
    EXPECT_EQ(test::ReadWarc(GetFile(t / "fine.warc.gz")).size(), 6u);
}

// Nor does the folder export write into the archive through a link in the
// export's own folders.
TEST_F(Export, TheExportWritesNothingThroughALinkIntoTheArchive) {
    namespace fs = std::filesystem;
    fs::create_directories(t / "EXPORT");
    fs::create_symlink(site, t / "EXPORT/EXAMPLE.COM");
    const auto before = test::Tree(root);
    const std::string page = GetFile(site + "NEWS/2004/STORY.html");
    EXPECT_THROW(ExportToFolder(root, t / "EXPORT"), FileError);
    EXPECT_EQ(test::Tree(root), before);
    EXPECT_EQ(GetFile(site + "NEWS/2004/STORY.html"), page);
}

// An archive of many folders and pages, made on several threads: the
// export holds each page as it alone is exported, the WARC every file once
// in the walk's order, and a file that cannot be written ends the export
// with its name.
TEST_F(Export, ManyFoldersOnSeveralThreadsAsOneByOne) {
    std::vector<std::string> walked;
    for (int f = 0; f < 30; ++f)
        for (int p = 0; p < 7; ++p)
            PutFile(site + "NEWS/F" + std::to_string(f) + "/P" + std::to_string(p) + ".html",
                    Copy("<a href=\"NEWS/F" + std::to_string((f + 1) % 30) + "/P" +
                         std::to_string(p) + ".html\">next</a><img src=\"images\\logo.gif\">"));
    WalkArchive(root, [&](const ArchiveFile& f) { walked.push_back(f.path); });
    const std::string out = t / "OUT/";
    EXPECT_EQ(ExportToFolder(root, out), walked.size());
    for (const std::string& path : walked) {
        if (!EndsWith(path, ".html")) continue;
        const std::string folder = root + path.substr(0, path.rfind('/') + 1);
        EXPECT_EQ(GetFile(out + path),
                  ExportedPage(GetFile(root + path), site, folder, "http://example.com/"))
            << path;
    }
    const std::string exported = GetFile(out + "EXAMPLE.COM/NEWS/F3/P2.html");
    EXPECT_NE(exported.find("href=\"../F4/P2.html\""), std::string::npos) << exported;
    EXPECT_NE(exported.find("src=\"../../images/logo.gif\""), std::string::npos) << exported;

    const std::string warc = t / "out.warc.gz";
    EXPECT_EQ(ExportToWarc(root, warc), walked.size());
    std::vector<std::string> uris;
    for (const test::WarcRecord& r : test::ReadWarc(GetFile(warc)))
        if (r.fields.at("WARC-Type") == "resource") uris.push_back(r.fields.at("WARC-Target-URI"));
    ASSERT_EQ(uris.size(), walked.size());
    for (std::size_t k = 0; k < walked.size(); ++k)
        EXPECT_EQ(uris[k], "http://example.com" + walked[k].substr(walked[k].find('/'))) << k;

    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out + "EXAMPLE.COM/NEWS/F17/P3.html/held");
    try {
        ExportToFolder(root, out);
        FAIL() << "a folder where a page goes";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("F17/P3.html"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vorlan
