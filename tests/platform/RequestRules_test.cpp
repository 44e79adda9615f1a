#include "platform/RequestRules.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

TEST(RequestRules, RecordsWebAddressesAndOpensFilesWhateverTheirCase) {
    test::TempDir t;
    test::PutFile(t / "ARC/EXAMPLE.COM/images/logo.gif", "GIF");
    test::PutFile(t / "ARC/EXAMPLE.COM/NEWS/2004/STORY.html", "page");
    struct C {
        std::string url, path, redirect;
        bool record;
    } cases[] = {
        {"http://www.example.com/a.gif", "", "", true},
        {"HTTPS://www.example.com/", "", "", true},
        {"data:image/gif;base64,R0lG", "", "", false},
        {"file://" + t / "ARC/EXAMPLE.COM/IMAGES/logo.gif", t / "ARC/EXAMPLE.COM/IMAGES/logo.gif",
         t / "ARC/EXAMPLE.COM/images/logo.gif", false},
        {"file://" + t / "ARC/EXAMPLE.COM/news/2004/story.html",
         t / "ARC/EXAMPLE.COM/news/2004/story.html", t / "ARC/EXAMPLE.COM/NEWS/2004/STORY.html",
         false},
        {"file://" + t / "ARC/EXAMPLE.COM/images/logo.gif", t / "ARC/EXAMPLE.COM/images/logo.gif",
         "", false},
        {"file://" + t / "ARC/EXAMPLE.COM/none.gif", t / "ARC/EXAMPLE.COM/none.gif", "", false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.url);
        RequestDecision d = DecideRequest(c.url, c.path);
        EXPECT_EQ(d.record, c.record);
        EXPECT_EQ(d.redirectPath, c.redirect);
    }
}

TEST(RequestRules, ArchivedFolderOpensItsIndexPage) {
    test::TempDir t;
    const std::string root = t / "ARC/";
    test::PutFile(root + "EXAMPLE.COM/CULTURE/Index.html", "section");
    test::PutFile(root + "EXAMPLE.COM/EMPTY/x.html", "no index");
    test::PutFile(t / "elsewhere/Index.html", "outside");
    struct C {
        std::string path, redirect;
    } cases[] = {
        {root + "EXAMPLE.COM/culture/", root + "EXAMPLE.COM/CULTURE/Index.html"},
        {root + "EXAMPLE.COM/CULTURE", root + "EXAMPLE.COM/CULTURE/Index.html"},
        {root + "EXAMPLE.COM/EMPTY/", ""},              // no archived index: the folder as it is
        {t / "elsewhere/", ""},                         // not the archive's
        {root + "EXAMPLE.COM/CULTURE/Index.html", ""},  // a file opens as itself
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DecideRequest("file://" + c.path, c.path, root).redirectPath, c.redirect);
    }
}

}  // namespace
}  // namespace vorlan
