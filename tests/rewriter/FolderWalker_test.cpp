/*
 * Runs cVORLAN's folder copy on small trees in a temporary folder and checks what lands in the
 * target. FolderParseNCopy takes the folder to read, the root that the pages name in their BASE
 * line, the folder to write and the root to put in the BASE line instead. RewriteBaseLine makes
 * that last change on the text of a single page and has a table of its own. The Walker tests share
 * one starting tree, add links or blocking files to it, then compare names and bytes, or expect a
 * FileError and an untouched source.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "platform/files/Module1.h"
#include "rewriter/cVORLAN.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::GetFile;
using test::PutFile;
using test::TempDir;
using test::Tree;

// Builds the source tree anew for each test. The members are initialised in the order declared, so
// t must stay above site, which is made from it, and both are ready when the constructor body
// writes the files.
class Walker : public ::testing::Test {
  protected:
    Walker() {
        const std::string s = site;
        PutFile(s + "/INDEX.html",
                "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n<HEAD><BASE href=\"" + s +
                    "/\">\r\n<p>front</p>");
        // The .htm file and the _files folder beside a page are the online copy, which the
        // expected trees leave out.
        PutFile(s + "/INDEX.htm", "online copy");
        PutFile(s + "/INDEX_files/a.gif", "per-page");
        // The length is given because the bytes hold a NUL: without it the string would end after
        // the 6 characters of GIF89a instead of 9 bytes.
        PutFile(s + "/images/a.gif", std::string("GIF89a\0\x01\x02", 9));
        PutFile(s + "/NEWS/STORY.html", "l0\r\nl1\r\n<head><BASE href=\"" + s + "/\">");
        PutFile(s + "/NEWS/STORY_files/x.js", "x");
        PutFile(s + "/NEWS/2004/deep.txt", "deep");
        // Differs from the left-out folders only in the letter case of its ending: news_FILES is
        // copied, while OLD_files below is not, though no page OLD.html stands beside it.
        PutFile(s + "/NEWS/news_FILES/kept.txt", "kept");
        PutFile(s + "/NEWS/OLD_files/deeper/y.gif", "y");
    }
    TempDir t;
    std::string site = t / "ARC/EXAMPLE.COM";
    cVORLAN r;
};

TEST_F(Walker, CopiesTreeAndRepointsBaseLines) {
    for (const std::string suffix : {"", "/"}) {
        SCOPED_TRACE("roots given with '" + suffix + "'");
        const std::string copy = t / "COPY" + suffix;
        // The folder written to and the root put into the pages differ here, so a mix-up of the
        // two would show in the BASE lines.
        r.FolderParseNCopy(site + suffix, site + suffix, copy + "/EXAMPLE.COM" + suffix,
                           "/media/E/EXAMPLE.COM" + suffix);
        // The slash is added only when copy has none, so both rounds look in the same folder.
        const std::string to = copy + (suffix.empty() ? "/" : "") + "EXAMPLE.COM";
        EXPECT_EQ(Tree(to),
                  (std::set<std::string>{"INDEX.html", "images/", "images/a.gif", "NEWS/",
                                         "NEWS/STORY.html", "NEWS/2004/", "NEWS/2004/deep.txt",
                                         "NEWS/news_FILES/", "NEWS/news_FILES/kept.txt"}));
        EXPECT_EQ(GetFile(to + "/INDEX.html"),
                  "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n<HEAD><BASE "
                  "href=\"/media/E/EXAMPLE.COM/\">\r\n<p>front</p>");
        EXPECT_EQ(GetFile(to + "/NEWS/STORY.html"),
                  "l0\r\nl1\r\n<head><BASE href=\"/media/E/EXAMPLE.COM/\">");
        EXPECT_EQ(GetFile(to + "/images/a.gif"), std::string("GIF89a\0\x01\x02", 9));
        // The second round must start from nothing, or files left by the first could satisfy its
        // checks.
        fs::remove_all(t / "COPY");
    }
}

TEST_F(Walker, WithoutCommonNameTheTreeGoesBelowTheTarget) {
    // The target does not end in EXAMPLE.COM, and no folder of that name is added: INDEX.html
    // lands directly in ELSEWHERE.
    r.FolderParseNCopy(site, site, t / "ELSEWHERE", t / "ELSEWHERE");
    EXPECT_TRUE(Exists(t / "ELSEWHERE/NEWS/2004/deep.txt"));
    EXPECT_TRUE(Exists(t / "ELSEWHERE/INDEX.html"));
}

TEST(RewriteBaseLine, Table) {
    struct C {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"first BASE line from line 2", "a\r\nb\r\n<BASE href=\"/R/\">\r\n<BASE href=\"/R/\">",
         "a\r\nb\r\n<BASE href=\"/M/\">\r\n<BASE href=\"/R/\">"},
        {"BASE on lines 0 and 1 is not looked at",
         "<BASE href=\"/R/\">\r\n<BASE href=\"/R/\">\r\nc",
         "<BASE href=\"/R/\">\r\n<BASE href=\"/R/\">\r\nc"},
        {"BASE only inside a script block",
         "a\r\nb\r\n<SCRIPT type=x>\r\n<BASE href=\"/R/\">\r\n</SCRIPT>",
         "a\r\nb\r\n<SCRIPT type=x>\r\n<BASE href=\"/R/\">\r\n</SCRIPT>"},
        {"line after a whole script still found",
         "a\r\nb\r\n<SCRIPT src=x.js></SCRIPT>\r\n<BASE href=\"/R/\">",
         "a\r\nb\r\n<SCRIPT src=x.js></SCRIPT>\r\n<BASE href=\"/M/\">"},
        {"lower-case base is not changed", "a\r\nb\r\n<base href=\"/R/\">",
         "a\r\nb\r\n<base href=\"/R/\">"},
        {"whole script on the last line", "a\r\nb\r\n<SCRIPT src=x></SCRIPT>",
         "a\r\nb\r\n<SCRIPT src=x></SCRIPT>"},
    };
    cVORLAN r;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.in;
        // The text is changed in place and also returned, so both are compared.
        EXPECT_EQ(r.RewriteBaseLine(text, "/R", "/M"), c.out);
        EXPECT_EQ(text, c.out);
    }
}

TEST_F(Walker, RefusesTargetInsideTheTreeBeforeCopying) {
    try {
        r.FolderParseNCopy(site, site, site + "/BACKUP/EXAMPLE.COM", "/x/EXAMPLE.COM");
        FAIL() << "copied into itself";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(site + "/BACKUP/EXAMPLE.COM"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(site), std::string::npos);
    }
    // The refusal has to come before the first folder is made.
    EXPECT_FALSE(Exists(site + "/BACKUP"));
    EXPECT_THROW(r.FolderParseNCopy(site, site, site, site), FileError);
    // the same folders in another letter case, as the copy would write them
    std::string lower = site;
    const std::size_t last = lower.rfind('/');
    // Only the last name changes case, /EXAMPLE.COM to /example.com; the temporary folder above it
    // keeps its spelling.
    for (std::size_t i = last; i < lower.size(); ++i) lower[i] = LowerAscii(lower[i]);
    const std::string before = GetFile(site + "/NEWS/STORY.html");
    for (const std::string& target : {lower, lower + "/backup/example.com", site + "/news"}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(r.FolderParseNCopy(site, site, target, target), FileError);
    }
    EXPECT_FALSE(Exists(site + "/BACKUP"));
    EXPECT_EQ(GetFile(site + "/NEWS/STORY.html"), before);
}

TEST_F(Walker, FolderLinkLoopDoesNotHang) {
    // Following this link would lead to NEWS/loop/NEWS/loop and so on without end.
    fs::create_directory_symlink(site, site + "/NEWS/loop");
    r.FolderParseNCopy(site, site, t / "COPY/EXAMPLE.COM", t / "COPY/EXAMPLE.COM");
    EXPECT_TRUE(Exists(t / "COPY/EXAMPLE.COM/NEWS/STORY.html"));
    EXPECT_FALSE(Exists(t / "COPY/EXAMPLE.COM/NEWS/loop"));
}

TEST_F(Walker, FailureStopsWithPathAndLeavesWrittenFilesWhole) {
    PutFile(t / "COPY/EXAMPLE.COM/NEWS", "a file where a folder must go");
    try {
        r.FolderParseNCopy(site, site, t / "COPY/EXAMPLE.COM", t / "COPY/EXAMPLE.COM");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(t / "COPY/EXAMPLE.COM/NEWS"), std::string::npos)
            << e.what();
    }
    // The images folder is not blocked, so its file must be complete in spite of the error.
    EXPECT_EQ(GetFile(t / "COPY/EXAMPLE.COM/images/a.gif"), std::string("GIF89a\0\x01\x02", 9));
}

// Many folders, copied on several threads: each page re-pointed once, every
// file there, nothing of the online copies; a file that cannot be written
// in the middle ends the copy with its name.
TEST_F(Walker, ManyFoldersCopiedAsOneByOne) {
    std::map<std::string, std::string> expected;
    for (int f = 0; f < 40; ++f)
        for (int p = 0; p < 6; ++p) {
            // The year comes from f % 4, so 40 folders spread over 2000 to 2003: F5 lies in 2001
            // and F22 in 2002, the paths used further down.
            const std::string rel = "/NEWS/" + std::to_string(2000 + f % 4) + "/F" +
                                    std::to_string(f) + "/P" + std::to_string(p);
            const std::string page = "l0\r\nl1\r\n<script src=x></script>\r\n<head><BASE href=\"" +
                                     site + "/\">\r\n<p>" + rel + " " + site + "</p>\r\n";
            PutFile(site + rel + ".html", page);
            PutFile(site + rel + ".htm", "online");
            PutFile(site + rel + ".txt", rel);
            std::string copied = page;
            // Replaces the first occurrence only, the one in the BASE line. The paragraph names
            // the site too and must keep the old path, so a copy that replaced it throughout the
            // page would fail.
            copied.replace(copied.find(site), site.size(), "/M/EXAMPLE.COM");
            expected[rel + ".html"] = copied;
            expected[rel + ".txt"] = rel;
        }
    r.FolderParseNCopy(site, site, t / "COPY/EXAMPLE.COM", "/M/EXAMPLE.COM");
    for (const auto& [rel, bytes] : expected)
        EXPECT_EQ(GetFile(t / ("COPY/EXAMPLE.COM" + rel)), bytes) << rel;
    EXPECT_FALSE(Exists(t / "COPY/EXAMPLE.COM/NEWS/2001/F5/P1.htm"));

    fs::remove_all(t / "COPY");
    // The folder held keeps P4.txt a folder that is not empty, so no file can take its place.
    fs::create_directories(t / "COPY/EXAMPLE.COM/NEWS/2002/F22/P4.txt/held");
    try {
        r.FolderParseNCopy(site, site, t / "COPY/EXAMPLE.COM", "/M/EXAMPLE.COM");
        FAIL() << "a folder where a file goes";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("F22/P4.txt"), std::string::npos) << e.what();
    }
}

// A link that leads out of the tree is never read and is named; a file link
// inside it is copied as the file it leads to; a hidden folder is copied as
// any other.
TEST_F(Walker, LinksOutOfTheTreeAreLeftOutAndNamed) {
    PutFile(t / "OUTSIDE/secret.html", "l0\r\nl1\r\n<p>secret of the machine</p>");
    PutFile(t / "OUTSIDE/pages/x.txt", "secret of the machine");
    fs::create_symlink(t / "OUTSIDE/secret.html", site + "/NEWS/LEAK.html");
    fs::create_symlink(t / "OUTSIDE/secret.html", site + "/images/leak.gif");
    fs::create_symlink(t / "OUTSIDE/pages", site + "/PAGES");
    // Leads to a file within the tree, so it is copied and not reported.
    fs::create_symlink(site + "/images/a.gif", site + "/NEWS/same.gif");
    PutFile(site + "/.WELL-KNOWN/SECURITY.html", "l0\r\nl1\r\n<head><BASE href=\"" + site + "/\">");
    fs::create_symlink(site, t / "LINKED");
    for (const std::string& from : {site, t / "LINKED"}) {
        SCOPED_TRACE(from);
        std::vector<std::string> told;
        // Set again in each round, because the callback refers to the told of that round, which is
        // gone when the round ends.
        r.LinkSkipped = [&](const std::string& m) { told.push_back(m); };
        // The second argument stays site even when reading through LINKED, since the pages hold
        // that path in their BASE line.
        r.FolderParseNCopy(from, site, t / "COPY/EXAMPLE.COM", t / "COPY/EXAMPLE.COM");
        // Three links lead out: LEAK.html, leak.gif and PAGES.
        ASSERT_EQ(told.size(), 3u);
        for (const std::string& m : told)
            EXPECT_NE(m.find(" is a link that leads outside "), std::string::npos) << m;
        const auto tree = Tree(t / "COPY/EXAMPLE.COM");
        EXPECT_FALSE(tree.count("NEWS/LEAK.html") || tree.count("images/leak.gif") ||
                     tree.count("PAGES/"));
        EXPECT_EQ(GetFile(t / "COPY/EXAMPLE.COM/NEWS/same.gif"),
                  std::string("GIF89a\0\x01\x02", 9));
        EXPECT_EQ(GetFile(t / "COPY/EXAMPLE.COM/.WELL-KNOWN/SECURITY.html"),
                  "l0\r\nl1\r\n<head><BASE href=\"" + t / "COPY/EXAMPLE.COM" + "/\">");
        fs::remove_all(t / "COPY");
    }
}

// Nor is anything written through a link in the target that leads back
// into the tree being copied.
TEST_F(Walker, NothingWrittenThroughALinkIntoTheTree) {
    fs::create_directories(t / "COPY/EXAMPLE.COM");
    // By its name the target lies outside the tree; only following this link shows that NEWS would
    // be written back into the source.
    fs::create_symlink(site + "/NEWS", t / "COPY/EXAMPLE.COM/NEWS");
    const auto before = Tree(site);
    const std::string story = GetFile(site + "/NEWS/STORY.html");
    // The new root differs from site, so a page written through the link would change the bytes of
    // STORY.html, which the comparison of names alone would miss.
    EXPECT_THROW(r.FolderParseNCopy(site, site, t / "COPY/EXAMPLE.COM", "/elsewhere/EXAMPLE.COM"),
                 FileError);
    EXPECT_EQ(Tree(site), before);
    EXPECT_EQ(GetFile(site + "/NEWS/STORY.html"), story);
}

}  // namespace
}  // namespace vorlan
