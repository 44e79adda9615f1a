#include "siteindex/ArchiveTree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

// An offline copy is told by its second line alone, whatever its first.
TEST(ArchiveTree, AnOfflineCopyByItsSecondLine) {
    const std::string mark = "<!-- saved from url=(1) -->";
    const struct {
        const char* name;
        std::string text;
        bool copy;
    } cases[] = {
        {"as written", "<!DOCTYPE html>\r\n" + mark + "\r\n<html>", true},
        {"the last line", "<!DOCTYPE html>\r\n" + mark, true},
        {"line feeds alone", "<!DOCTYPE html>\n" + mark + "\n<html>", true},
        {"a first line longer than one read", std::string(5000, 'd') + "\r\n" + mark + "\r\n",
         true},
        {"a first line of 4094", std::string(4094, 'd') + "\r\n" + mark + "\r\n", true},
        {"the mark first", mark + "\r\n<html>", false},
        {"the engine's saved-from line",
         "<!DOCTYPE html>\r\n<!-- saved from url=(0022)http://www.a.com/ -->\r\n", false},
        {"the mark and more", "x\r\n" + mark + "<p>\r\n", false},
        {"the mark on line three", "x\r\ny\r\n" + mark + "\r\n", false},
        {"one line", "<p>a page</p>", false},
        {"empty", "", false},
    };
    test::TempDir t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsOfflineCopyText(c.text), c.copy);
        test::PutFile(t / "X.html", c.text);
        EXPECT_EQ(IsOfflineCopy(t / "X.html"), c.copy);
    }
    EXPECT_FALSE(IsOfflineCopy(t / "missing.html"));
    EXPECT_FALSE(IsOfflineCopy(t.path()));
}

TEST(ArchiveTree, WhereAPathReallyIs) {
    namespace fs = std::filesystem;
    test::TempDir t;
    test::PutFile(t / "ARC/SITE/X.html", "x");
    fs::create_symlink(t / "ARC", t / "link");
    fs::create_symlink(t / "ARC/new.warc", t / "dangling");
    fs::create_symlink("../../elsewhere", t / "ARC/SITE/out");
    const std::string arc = t / "ARC";
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {t / "ARC/SITE/X.html", true},
        {t / "arc/site/x.HTML", true},  // the archive's letter case
        {t / "link/SITE/X.html", true},
        {t / "link/new", true},
        {t / "dangling", true},  // where a write through it would go
        {t / "ARC/SITE/../../other", false},
        {t / "ARC/SITE/out/x", false},
        {t / "ARCHIVE/x", false},  // a name that only starts alike
        {arc, true},
    };
    for (const auto& c : cases) EXPECT_EQ(LiesIn(c.path, arc), c.inside) << c.path;
    EXPECT_EQ(LiesIn(t / "link/SITE/X.html", t / "link"), true);
}

// The online copy's address, read from its head, only inside the archive.
TEST(ArchiveTree, TheAddressAnOnlineCopyWasSavedFrom) {
    test::TempDir t;
    const std::string saved =
        "<!DOCTYPE html>\r\n<!-- saved from url=(0022)http://www.a.com/ -->\r\n<html>";
    test::PutFile(t / "ARC/SITE/X.htm", saved);
    test::PutFile(t / "ARC/SITE/Y.htm", "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n");
    test::PutFile(t / "OUT/Z.htm", saved);
    std::filesystem::create_symlink(t / "OUT/Z.htm", t / "ARC/SITE/Z.htm");
    const std::string arc = t / "ARC";
    EXPECT_EQ(SavedFromAddress(arc, t / "ARC/SITE/X.htm"), "http://www.a.com/");
    EXPECT_EQ(SavedFromAddress(arc, t / "ARC/SITE/Y.htm"), "");
    EXPECT_EQ(SavedFromAddress(arc, t / "ARC/SITE/Z.htm"), "");  // leads out of the archive
    EXPECT_EQ(SavedFromAddress(arc, t / "ARC/SITE/missing.htm"), "");
}

}  // namespace
}  // namespace vorlan
