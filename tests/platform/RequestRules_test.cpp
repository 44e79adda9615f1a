#include "platform/engine/RequestRules.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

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

TEST(RequestRules, WhatAPageAsksOfLocalFilesStaysInTheArchive) {
    namespace fs = std::filesystem;
    test::TempDir t;
    const std::string root = t / "ARC/";
    const std::string site = root + "EXAMPLE.COM/";
    test::PutFile(site + "images/logo.gif", "GIF");
    test::PutFile(site + "NEWS/STORY.html", "page");
    test::PutFile(root + "catalogue.sqlite3", "catalogue");
    test::PutFile(t / "outside/secret.txt", "secret");
    test::PutFile(t / "ARCX/secret.txt", "a neighbour named like the root");
    test::PutFile(t / "cfg/registry.sqlite3", "settings");
    fs::create_symlink(t / "outside/secret.txt", site + "LINK.txt");
    fs::create_symlink(t / "outside", site + "OUT");
    const FileBounds bounds{root, {t / "cfg/registry.sqlite3", root + "catalogue.sqlite3"}, {}, {}};
    const char* outside = "is outside the archive";
    const char* own = "is one of the program's own files";
    struct C {
        std::string path;
        RequestKind kind;
        const char* why;  // nullptr: not refused
        std::string redirect = "";
    } cases[] = {
        {site + "IMAGES/logo.gif", RequestKind::kResource, nullptr, site + "images/logo.gif"},
        {site + "news/story.html", RequestKind::kPage, nullptr, site + "NEWS/STORY.html"},
        {t / "outside/secret.txt", RequestKind::kResource, outside},
        {t / "outside/secret.txt", RequestKind::kPage, outside},
        {t / "outside/secret.txt", RequestKind::kUserPage, nullptr},  // the user's own choice
        {t / "ARCX/secret.txt", RequestKind::kResource, outside},
        {site + "NEWS/STORY.html", RequestKind::kScriptRead, "is not read by a page's script"},
        {root + "catalogue.sqlite3", RequestKind::kResource, own},
        {root + "catalogue.sqlite3-journal", RequestKind::kPage, own},
        {t / "cfg/registry.sqlite3", RequestKind::kResource, outside},
        {site + "LINK.txt", RequestKind::kResource, outside},  // a symlink leading out
        {site + "link.txt", RequestKind::kResource, outside},  // found in another case
        {site + "OUT/secret.txt", RequestKind::kResource, outside},
        {site + "../../outside/secret.txt", RequestKind::kResource, outside},
        {root, RequestKind::kResource, nullptr},
    };
    for (const FileBounds& b : {bounds, Resolved(bounds)})
        for (const C& c : cases) {
            SCOPED_TRACE(c.path + (b.resolvedRoot.empty() ? "" : ", bounds resolved"));
            const RequestDecision d = DecideRequest("file://" + c.path, c.path, b, c.kind);
            EXPECT_EQ(d.refuse, c.why != nullptr);
            EXPECT_EQ(d.why, c.why ? c.why : "");
            EXPECT_EQ(d.redirectPath, c.redirect);
            EXPECT_FALSE(d.record);
        }
    const RequestDecision web =
        DecideRequest("http://www.example.com/a.gif", "", bounds, RequestKind::kScriptRead);
    EXPECT_TRUE(web.record);
    EXPECT_FALSE(web.refuse);

    // an archive root that is a symlink, and one kept in the program's own folder
    fs::create_symlink(t / "ARC", t / "LINKED");
    for (const FileBounds& b :
         {FileBounds{t / "LINKED/", {}, {}, {}}, Resolved(FileBounds{t / "LINKED/", {}, {}, {}})})
        EXPECT_FALSE(
            DecideRequest("", t / "LINKED/EXAMPLE.COM/images/logo.gif", b, RequestKind::kResource)
                .refuse);
    for (const FileBounds& b :
         {FileBounds{root, {t.path()}, {}, {}}, Resolved(FileBounds{root, {t.path()}, {}, {}})})
        EXPECT_FALSE(DecideRequest("", site + "images/logo.gif", b, RequestKind::kResource).refuse);

    // a refused path is not looked into: its folder is not even listed
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(fd, (t / "outside").c_str(), IN_OPEN | IN_ACCESS), 0);
    EXPECT_TRUE(DecideRequest("", t / "outside/SECRET.TXT", bounds, RequestKind::kResource).refuse);
    char buf[4096];
    EXPECT_LE(::read(fd, buf, sizeof buf), 0) << "the folder outside was opened";
    ::close(fd);
}

}  // namespace
}  // namespace vorlan
