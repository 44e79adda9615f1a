#include "site/cIE.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/FakeDocument.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::Tree;

class Locator : public ::testing::Test {
  protected:
    Locator() {
        fs::create_directories(root);
        ie.SaveError = [this](const std::string& m) { errors.push_back(m); };
    }
    std::string SaveDirectory() { return ReadUserText(store, kBrowserKey, "Save Directory", ""); }
    TempDir t;
    std::string root = t / "ARC/";
    std::string store = t / "registry.sqlite3";
    cIE ie{root, store};
    test::FakeDocument doc;
    std::vector<std::string> errors;
};

TEST_F(Locator, RunningExampleFirstAndSecondVisit) {
    std::string url = "http://www.example.com/news/2004/story.html";
    EXPECT_EQ(ie.SetIESavePTR(&doc, url), root + "EXAMPLE.COM");
    EXPECT_EQ(url, "HTTP://WWW.EXAMPLE.COM/NEWS/2004/STORY.HTML");
    EXPECT_EQ(Tree(root),
              (std::set<std::string>{"EXAMPLE.COM/", "EXAMPLE.COM/images/", "EXAMPLE.COM/scripts/",
                                     "EXAMPLE.COM/NEWS/", "EXAMPLE.COM/NEWS/2004/"}));
    EXPECT_EQ(ie.Root, "EXAMPLE.COM");
    EXPECT_EQ(ie.NetRoot, "EXAMPLE.COM");
    EXPECT_EQ(ie.Protocol, "HTTP://WWW.");
    EXPECT_EQ(ie.PTRPath, root + "EXAMPLE.COM/NEWS/2004");
    EXPECT_EQ(ie.Page, "STORY");
    EXPECT_EQ(ie.Domain, "");
    EXPECT_EQ(ie.DomainName, "");
    EXPECT_EQ(doc.Title, "STORY");
    EXPECT_EQ(SaveDirectory(), root + "EXAMPLE.COM/NEWS/2004");

    fs::remove(root + "EXAMPLE.COM/images");
    std::string second = "http://www.example.com/news/2004/other.html";
    ie.SetIESavePTR(&doc, second);
    EXPECT_FALSE(fs::exists(root + "EXAMPLE.COM/images"));  // not made again
    EXPECT_EQ(ie.PTRPath, root + "EXAMPLE.COM/NEWS/2004");
    EXPECT_TRUE(errors.empty());
}

TEST_F(Locator, AddressWithoutFoldersAndQueries) {
    std::string home = "www.example.com/";
    ie.SetIESavePTR(&doc, home);
    EXPECT_EQ(ie.PTRPath, root + "EXAMPLE.COM");
    EXPECT_EQ(ie.Page, "Index");

    std::string find = "http://www.example.com/find?x=1";
    ie.SetIESavePTR(&doc, find);
    EXPECT_EQ(ie.Page, "FIND?X=1");
    EXPECT_TRUE(errors.empty());

    const std::string before = SaveDirectory();
    for (std::string cgi :
         {"http://www.example.com/cgi/find?x=1/2", "http://www.example.com/find?x=1/2/3/4"}) {
        SCOPED_TRACE(cgi);
        errors.clear();
        ie.SetIESavePTR(&doc, cgi);
        // said once; no folder made, the save folder left alone
        EXPECT_EQ(errors, std::vector<std::string>{"Sorry. CGI queries are not processed."});
        EXPECT_TRUE(ie.Rejected());
        EXPECT_EQ(ie.PTRPath, "");
        EXPECT_FALSE(fs::exists(root + "EXAMPLE.COM/CGI"));
        EXPECT_EQ(SaveDirectory(), before);
    }
}

TEST_F(Locator, FragmentAndCredentialsNameNoPlace) {
    std::string url = "http://reader:s3cret@www.example.com/news/story.html#part/2/3";
    ie.SetIESavePTR(&doc, url);
    EXPECT_EQ(ie.PTRPath, root + "EXAMPLE.COM/NEWS");
    EXPECT_EQ(ie.Page, "STORY");
    EXPECT_EQ(url, "HTTP://WWW.EXAMPLE.COM/NEWS/STORY.HTML");
    EXPECT_EQ(SaveDirectory(), root + "EXAMPLE.COM/NEWS");
    EXPECT_EQ(test::Names(root), std::set<std::string>{"EXAMPLE.COM"});
}

TEST_F(Locator, IsExternal) {
    struct C {
        const char *site, *url;
        bool external;
    } cases[] = {{"www.example.com/", "http://www.example.com/news/a.html", false},
                 {"www.example.com/", "http://www.example.org/", true},
                 {"www.example.com/", "https://www.example.com/x.html", false},
                 {"WWW.EXAMPLE.COM/", "http://example.com/a.html", false},
                 {"www.example.com/", "http://sports.example.com/", true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string site = c.site, url = c.url;
        EXPECT_EQ(ie.IsExternal(site, url), c.external);
        EXPECT_EQ(url, ToUpperAscii(c.url));
        EXPECT_EQ(site, ToUpperAscii(c.site));
    }
    EXPECT_EQ(ie.PTRPath, "");  // untouched
}

TEST_F(Locator, SetNewRegistryWritesTheProgramsOwnValue) {
    ie.SetNewRegistry("EXAMPLE.COM");
    EXPECT_EQ(ReadUserText(store, kSettingsKey, "Save Directory", ""), "EXAMPLE.COM");
    EXPECT_EQ(ReadUserText(store, kBrowserKey, "Save Directory", "untouched"), "untouched");
}

TEST_F(Locator, AFailingSaveFolderWriteStopsTheSave) {
    test::PutFile(t / "blocked", "a file, not a folder");
    cIE broken(root, t / "blocked/registry.sqlite3");
    std::vector<std::string> said;
    broken.SaveError = [&](const std::string& m) { said.push_back(m); };
    EXPECT_FALSE(broken.setPTR(root));
    std::string url = "http://www.example.com/a.html";
    EXPECT_EQ(broken.SetIESavePTR(&doc, url), root + "EXAMPLE.COM");
    // no save into the folder of the page before
    EXPECT_TRUE(broken.Rejected());
    EXPECT_EQ(broken.PTRPath, "");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("The save folder cannot be set: ", 0), 0u) << said[0];
}

TEST_F(Locator, UnwritableArchiveIsReportedAndLeavesTheSaveFolder) {
    ie.setPTR(root);
    test::PutFile(root + "EXAMPLE.COM", "a file where the site folder goes");
    std::string url = "http://www.example.com/news/a.html";
    ie.SetIESavePTR(&doc, url);
    EXPECT_TRUE(ie.Rejected());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(root + "EXAMPLE.COM"), std::string::npos);
    EXPECT_EQ(SaveDirectory(), root);
}

TEST_F(Locator, OfflineCopyOfAnAddressFindsWithoutMaking) {
    test::PutFile(root + "EXAMPLE.COM/NEWS/2004/STORY.html", "x");
    test::PutFile(root + "EXAMPLE.COM/Index.html", "x");
    struct Case {
        const char* url;
        std::string path;
    } cases[] = {
        {"http://www.example.com/news/2004/story.html", root + "EXAMPLE.COM/NEWS/2004/STORY.html"},
        {"https://example.com/NEWS/2004/Story.html", root + "EXAMPLE.COM/NEWS/2004/STORY.html"},
        {"http://www.example.com/", root + "EXAMPLE.COM/Index.html"},
        {"http://www.example.com/news/2004/other.html", ""},
        {"http://www.example.com/../../etc/passwd", ""},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
    };
    const std::set<std::string> before = Tree(root);
    for (const Case& c : cases) EXPECT_EQ(ie.OfflineCopy(c.url), c.path) << c.url;
    EXPECT_EQ(Tree(root), before);
    EXPECT_EQ(SaveDirectory(), "");
}

}  // namespace
}  // namespace vorlan
