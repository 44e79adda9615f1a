#include "site/cIE.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "platform/engine/SaveRules.h"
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

TEST(PageKey, TellsPagesApartAsTheArchiveDoes) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"http://www.example.com/news/report.2004.html",
         "HTTPS://EXAMPLE.COM/NEWS/REPORT.2004.HTML", true},
        {"http://www.example.com/news/report.2004.html", "www.example.com/news/Report.2004.html",
         true},
        {"http://www.example.com/news/report.2004.html#part",
         "http://u:p@example.com/news/report.2004.html", true},
        {"http://www.example.com/news/", "http://www.example.com/news/index.html", true},
        {"http://www.example.com/news/", "http://www.example.com/news/INDEX.HTM", true},
        {"http://www.example.com/", "http://www.example.com", true},
        {"http://www.example.com/news/report.2004.html",
         "http://www.example.com/news/report.2005.html", false},
        {"http://www.example.com/news/story.html", "http://www.example.com/news/story", false},
        {"http://www.example.com/news/story.html", "http://www.example.com/story.html", false},
        {"http://www.example.com/news/story.html", "http://sports.example.com/news/story.html",
         false},
        {"http://www.example.com/find?q=a.b", "http://www.example.com/find?q=a.c", false},
        {"http://www.example.com/news/", "http://www.example.com/news/index.php", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        ASSERT_FALSE(PageKey(c.a).empty());
        EXPECT_EQ(PageKey(c.a) == PageKey(c.b), c.same);
    }
    EXPECT_EQ(PageKey("http://www.example.com/news/report.2004.html"),
              "EXAMPLE.COM/NEWS/REPORT.2004.HTML");
    EXPECT_EQ(PageKey("file:///etc/passwd"), "");
    EXPECT_EQ(PageKey(""), "");
}

TEST(ArchiveNames, ThePageNameThenOnesNoOtherAddressHasByRule) {
    struct Case {
        const char* address;
        std::vector<std::string> readable;  // the names before the digest's
    } cases[] = {
        {"http://www.example.com/news/report.2005.html", {"REPORT", "REPORT.2005"}},
        {"http://www.example.com/news/Report.2005.HTML", {"REPORT", "REPORT.2005"}},
        {"http://www.example.com/news/report.2005", {"REPORT", "REPORT.2005"}},
        {"http://www.example.com/news/report.2005.htm", {"REPORT", "REPORT.2005.HTM"}},
        {"http://www.example.com/news/story.html", {"STORY"}},
        {"http://www.example.com/news/story.php", {"STORY", "STORY.PHP"}},
        {"http://www.example.com/news/story", {"STORY"}},
        {"http://www.example.com/find?q=a.b", {"FIND?Q=A", "FIND?Q=A.B"}},
        {"http://www.example.com/news/", {"Index"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::string> names = ArchiveNames(c.address);
        ASSERT_EQ(names.size(), c.readable.size() + 1);
        const std::string tagged = names.back();
        names.pop_back();
        EXPECT_EQ(names, c.readable);
        // never a page name: it holds a dot; the same for every form of the address
        EXPECT_TRUE(std::regex_match(
            tagged, std::regex(std::regex_replace(c.readable[0], std::regex("[?.]"), "\\$&") +
                               "\\.~[0-9A-F]{8}")))
            << tagged;
        EXPECT_EQ(ArchiveNames(ToUpperAscii(c.address)).back(), tagged);
    }
    // the same in every run and on every machine
    EXPECT_EQ(ArchiveNames("http://www.example.com/news/story.html").back(), "STORY.~C6CFB431");
    EXPECT_NE(ArchiveNames("http://www.example.com/news/story.html").back(),
              ArchiveNames("http://www.example.com/news/story").back());
    // a name too long for a folder is left out; no web address has none
    const std::vector<std::string> longOnes = ArchiveNames(
        "http://www.example.com/" + std::string(240, 'a') + "." + std::string(20, 'b') + ".html");
    ASSERT_EQ(longOnes.size(), 2u);
    EXPECT_EQ(longOnes[0], std::string(240, 'A'));
    EXPECT_LE(longOnes[1].size() + 6, kMaxNameLength);
    EXPECT_EQ(ArchiveNames("http://www.example.com/" + std::string(300, 'a') + ".html").size(), 0u);
    EXPECT_TRUE(ArchiveNames("about:blank").empty());
}

TEST(ChooseArchiveName, APageNameHeldByAnotherAddressGivesADistinctOne) {
    const std::string n = "http://www.example.com/news/";
    const std::string a4 = n + "report.2004.html", a5 = n + "report.2005.html",
                      a6 = n + "report.2006.html";
    const std::string tag5 = ArchiveNames(a5).back();
    struct Case {
        const char* what;
        std::map<std::string, NameHolder> held;  // by name
        std::string asked, name;
    } cases[] = {
        {"nothing there", {}, a5, "REPORT"},
        {"the same address", {{"REPORT", {true, a5}}}, a5, "REPORT"},
        {"the same address in other letter case and prefix",
         {{"REPORT", {true, "HTTPS://EXAMPLE.COM/NEWS/REPORT.2005.HTML"}}},
         a5,
         "REPORT"},
        {"a different address", {{"REPORT", {true, a4}}}, a5, "REPORT.2005"},
        {"a different address, this one's copy made before",
         {{"REPORT", {true, a4}}, {"REPORT.2005", {true, a5}}},
         a5,
         "REPORT.2005"},
        {"a third address",
         {{"REPORT", {true, a4}}, {"REPORT.2005", {true, a5}}},
         a6,
         "REPORT.2006"},
        {"the first address again",
         {{"REPORT", {true, a4}}, {"REPORT.2005", {true, a5}}},
         a4,
         "REPORT"},
        {"the first address in upper case",
         {{"REPORT", {true, a4}}, {"REPORT.2005", {true, a5}}},
         ToUpperAscii(a4),
         "REPORT"},
        {"the first address in mixed case",
         {{"REPORT", {true, a4}}, {"REPORT.2005", {true, a5}}},
         "http://WWW.Example.com/News/Report.2004.html",
         "REPORT"},
        {"a copy that names no address is taken for this one's",
         {{"REPORT", {true, ""}}},
         a5,
         "REPORT"},
        {"nor does one naming no web address", {{"REPORT", {true, "file:///x.htm"}}}, a5, "REPORT"},
        {"this one's copy stays where it is when the page name is free again",
         {{"REPORT.2005", {true, a5}}},
         a5,
         "REPORT.2005"},
        {"the whole segment held by another address",
         {{"REPORT", {true, a4}}, {"REPORT.2005", {true, n + "report.2005"}}},
         a5,
         tag5},
        {"a single dot: the page name is the whole segment",
         {{"STORY", {true, n + "story"}}},
         n + "story.html",
         ArchiveNames(n + "story.html").back()},
        {"a folder's own page and its index.html are one",
         {{"Index", {true, n}}},
         n + "index.html",
         "INDEX"},
        {"every name held by other pages",
         {{"REPORT", {true, a4}}, {"REPORT.2005", {true, n + "report.2005"}}, {tag5, {true, a6}}},
         a5,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> asked;
        const std::string name = ChooseArchiveName(c.asked, [&](const std::string& nm) {
            asked.push_back(nm);
            for (const auto& [held, holder] : c.held)  // the archive ignores letter case
                if (ToUpperAscii(held) == ToUpperAscii(nm)) return holder;
            return NameHolder{};
        });
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(asked.empty());
        // no name after the one chosen is asked after once this page holds it
        if (!name.empty() && std::any_of(c.held.begin(), c.held.end(), [&](const auto& h) {
                return ToUpperAscii(h.first) == ToUpperAscii(name) &&
                       PageKey(h.second.address) == PageKey(c.asked);
            })) {
            EXPECT_EQ(asked.back(), name);
        }
    }
    // a name the folder cannot take is passed over
    EXPECT_EQ(ChooseArchiveName(
                  a5,
                  [&](const std::string& nm) {
                      return nm == "REPORT" ? NameHolder{true, a4} : NameHolder{};
                  },
                  [](const std::string& nm) { return nm != "REPORT.2005"; }),
              tag5);
}

TEST_F(Locator, TwoAddressesOfOnePageNameEachGetTheirOwnCopy) {
    const std::string news = root + "EXAMPLE.COM/NEWS/";
    const std::string a4 = "http://www.example.com/news/report.2004.html",
                      a5 = "http://www.example.com/news/report.2005.html";
    auto saved = [](const std::string& address) {
        return "<!DOCTYPE html>\r\n<!-- saved from url=(0044)" + address + " -->\r\n<html></html>";
    };
    std::string url = a4;
    ie.SetIESavePTR(&doc, url);
    EXPECT_EQ(ie.Page, "REPORT");
    ie.ReleaseName();
    test::PutFile(news + "REPORT.htm", saved(a4));
    test::PutFile(news + "REPORT.html", "2004");

    url = a5;
    ie.SetIESavePTR(&doc, url);
    ie.ReleaseName();
    EXPECT_FALSE(ie.Rejected());
    EXPECT_EQ(ie.Page, "REPORT.2005");
    EXPECT_EQ(doc.Title, "REPORT.2005");  // the engine's save names its files after it
    EXPECT_EQ(SaveDirectory(), root + "EXAMPLE.COM/NEWS");
    EXPECT_EQ(ie.OfflineCopy(a5), "") << "nothing saved yet";
    test::PutFile(news + "REPORT.2005.htm", saved(a5));
    test::PutFile(news + "REPORT.2005.html", "2005");

    struct Case {
        std::string url, path;
    } cases[] = {
        {a4, news + "REPORT.html"},
        {"HTTPS://EXAMPLE.COM/NEWS/REPORT.2004.HTML", news + "REPORT.html"},
        {a5, news + "REPORT.2005.html"},
        {"http://www.example.com/News/Report.2005.html#end", news + "REPORT.2005.html"},
        {"http://www.example.com/news/report.2006.html", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ie.OfflineCopy(c.url), c.path) << c.url;
    for (const std::string& again : {a4, a5}) {
        url = again;
        ie.SetIESavePTR(&doc, url);
        EXPECT_EQ(ie.Page, again == a4 ? "REPORT" : "REPORT.2005");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(Locator, WithoutASavedCopyTheCatalogueTellsWhoseTheNameIs) {
    const std::string news = root + "EXAMPLE.COM/NEWS/";
    const std::string a4 = "http://www.example.com/news/report.2004.html",
                      a5 = "http://www.example.com/news/report.2005.html";
    test::PutFile(news + "REPORT.html", "2004, its saved copy gone");
    std::map<std::string, std::string> catalogue;
    std::vector<std::string> asked;
    ie.RecordedAddress = [&](const std::string& path) {
        asked.push_back(path);
        auto it = catalogue.find(path);
        return it == catalogue.end() ? std::string() : it->second;
    };
    std::string url = a5;
    // nothing tells: the copy there is taken for this address's, as before
    ie.SetIESavePTR(&doc, url);
    EXPECT_EQ(ie.Page, "REPORT");
    EXPECT_EQ(asked, std::vector<std::string>{"EXAMPLE.COM/NEWS/REPORT.html"});
    EXPECT_EQ(ie.OfflineCopy(a5), news + "REPORT.html");

    catalogue["EXAMPLE.COM/NEWS/REPORT.html"] = a4;
    url = a5;
    ie.SetIESavePTR(&doc, url);
    EXPECT_EQ(ie.Page, "REPORT.2005");
    EXPECT_EQ(ie.OfflineCopy(a5), "");
    EXPECT_EQ(ie.OfflineCopy(a4), news + "REPORT.html");
    url = a4;
    ie.SetIESavePTR(&doc, url);
    EXPECT_EQ(ie.Page, "REPORT");
}

// Copies named in another letter case (an archive copied from a file system
// that ignores it) hold their names all the same, among many pages.
TEST_F(Locator, ANameHeldInAnotherLetterCaseIsHeldAllTheSame) {
    const std::string news = root + "EXAMPLE.COM/NEWS/";
    const std::string a4 = "http://www.example.com/news/report.2004.html",
                      a5 = "http://www.example.com/news/report.2005.html";
    for (int k = 0; k < 300; ++k) test::PutFile(news + "S" + std::to_string(k) + ".html", "x");
    test::PutFile(news + "Report.htm",
                  "<!DOCTYPE html>\r\n<!-- saved from url=(0044)" + a4 + " -->\r\n<html></html>");
    test::PutFile(news + "report.html", "2004");
    std::vector<std::string> asked;
    ie.RecordedAddress = [&](const std::string& path) {
        asked.push_back(path);
        return std::string();
    };
    std::string url = a5;
    ie.SetIESavePTR(&doc, url);
    ie.ReleaseName();
    EXPECT_EQ(ie.Page, "REPORT.2005");
    url = a4;
    ie.SetIESavePTR(&doc, url);
    ie.ReleaseName();
    EXPECT_EQ(ie.Page, "REPORT");
    // the saved copy told whose the name is: the catalogue was not asked
    EXPECT_TRUE(asked.empty());
    test::PutFile(news + "s7.htm", "no saved-from line");
    url = "http://www.example.com/news/s7.html";
    ie.SetIESavePTR(&doc, url);
    EXPECT_EQ(asked, std::vector<std::string>{"EXAMPLE.COM/NEWS/S7.html"});
    EXPECT_TRUE(errors.empty());
}

// Two instances choosing a name in one folder at once: the second waits for
// the first's save, and so sees its copy, whether the engine's save named
// the page or a private profile's save did not and was put right as it ended.
TEST_F(Locator, ANameIsChosenOnlyOnceTheSaveBeforeHasEnded) {
    const std::string a4 = "http://www.example.com/report.2004.html",
                      a5 = "http://www.example.com/report.2005.html";
    const struct {
        const char* what;
        bool privateSave;
    } cases[] = {{"the engine's save", false}, {"a private profile's save", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = t / (c.privateSave ? "private/" : "engine/");
        fs::create_directories(archive);
        cIE first(archive, store);
        std::string url = a4;
        first.SetIESavePTR(&doc, url);
        ASSERT_EQ(first.Page, "REPORT");

        std::promise<void> waiting;
        std::once_flag once;
        SetYieldHook([&] { std::call_once(once, [&] { waiting.set_value(); }); });
        cIE other(archive, t / "other.sqlite3");
        test::FakeDocument otherDoc;
        std::string otherUrl = a5;
        std::thread second([&] { other.SetIESavePTR(&otherDoc, otherUrl); });
        // only the wait for the name yields before the choice, on a page without folders
        waiting.get_future().wait();
        const std::string copy = archive + "EXAMPLE.COM/REPORT.htm";
        if (c.privateSave) {
            test::PutFile(copy, "<!-- saved from url=(0014)about:internet -->\r\n<html></html>");
            ToCrLf(copy, a4);
        } else {
            test::PutFile(copy, "<!-- saved from url=(0039)" + a4 + " -->\r\n<html></html>");
        }
        first.ReleaseName();
        second.join();
        SetYieldHook(nullptr);
        EXPECT_EQ(other.Page, "REPORT.2005");
        EXPECT_FALSE(other.Rejected());
    }
}

// The wait for another instance's save in the folder is the save lock's: it
// ends, and this page is not saved, when that save goes on past it.
TEST_F(Locator, ANameIsNotChosenWhileAnotherSaveGoesOnPastTheWait) {
    std::string url = "http://www.example.com/report.2004.html";
    ie.SetIESavePTR(&doc, url);
    ASSERT_EQ(ie.Page, "REPORT");

    Waits waits;
    waits.saveLockMs = 20;
    cIE other(root, t / "other.sqlite3", waits);
    std::vector<std::string> otherErrors;
    other.SaveError = [&](const std::string& m) { otherErrors.push_back(m); };
    test::FakeDocument otherDoc;
    std::string otherUrl = "http://www.example.com/report.2005.html";
    other.SetIESavePTR(&otherDoc, otherUrl);
    EXPECT_TRUE(other.Rejected());
    EXPECT_EQ(other.PTRPath, "");
    EXPECT_EQ(otherErrors, (std::vector<std::string>{"Another Web Vorlan kept its save in " + root +
                                                     "EXAMPLE.COM going for too long."}));

    ie.ReleaseName();
    other.SetIESavePTR(&otherDoc, otherUrl);
    EXPECT_FALSE(other.Rejected());
    EXPECT_EQ(other.Page, "REPORT");  // the first page's copy was never written
}

}  // namespace
}  // namespace vorlan
