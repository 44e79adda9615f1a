#include "siteindex/Provenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

bool operator==(const FileOrigin& a, const FileOrigin& b) {
    return a.path == b.path && a.address == b.address && a.when == b.when &&
           a.contentType == b.contentType && a.responseHead == b.responseHead;
}

TEST(Provenance, KeepsWhereEachFileCameFromAcrossRuns) {
    test::TempDir t;
    const std::string root = t / "ARC/";
    fs::create_directories(root);
    EXPECT_EQ(Provenance::OpenExisting(root), nullptr);
    EXPECT_FALSE(fs::exists(root + Provenance::kFileName));  // looking makes none
    {
        Provenance p(root);
        p.Record({"A.TEST/Index.html", "http://www.a.test/", 100, ""},
                 {{"A.TEST/images/logo.gif", "http://www.a.test/logo.gif", 100, ""},
                  {"A.TEST/images/face.woff", "http://cdn.test/face.woff", 100, "font/woff",
                   "HTTP/1.1 200 OK\r\n"}});
        // the page again, later; the logo now with the type the server gave
        p.Record({"A.TEST/Index.html", "http://www.a.test/", 200, "text/html"},
                 {{"A.TEST/images/logo.gif", "http://www.a.test/logo.gif", 200, "image/gif"},
                  {"A.TEST/images/logo.gif", "http://www.a.test/logo2.gif", 200, ""},
                  {"A.TEST/images/face.woff", "http://cdn.test/face.woff", 200, ""}});
    }
    const std::unique_ptr<Provenance> p = Provenance::OpenExisting(root);
    ASSERT_TRUE(p);
    const auto pages = p->Pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages.at("A.TEST/Index.html") ==
                (FileOrigin{"A.TEST/Index.html", "http://www.a.test/", 200, "text/html"}));
    const auto resources = p->Resources();
    ASSERT_EQ(resources.size(), 2u);
    const auto& logo = resources.at("A.TEST/images/logo.gif");
    ASSERT_EQ(logo.size(), 2u);
    // first fetched at 100; a known type is never lost to an unknown one
    EXPECT_TRUE(logo[0] == (FileOrigin{"A.TEST/images/logo.gif", "http://www.a.test/logo.gif", 100,
                                       "image/gif"}));
    EXPECT_TRUE(logo[1] ==
                (FileOrigin{"A.TEST/images/logo.gif", "http://www.a.test/logo2.gif", 200, ""}));
    // nor a response's head to a later fetch that kept none
    EXPECT_TRUE(resources.at("A.TEST/images/face.woff").at(0) ==
                (FileOrigin{"A.TEST/images/face.woff", "http://cdn.test/face.woff", 100,
                            "font/woff", "HTTP/1.1 200 OK\r\n"}));
}

TEST(Provenance, AFileItCannotReadIsNamed) {
    test::TempDir t;
    const std::string root = t / "ARC/";
    test::PutFile(root + Provenance::kFileName, "notes of another program, not a database\n");
    std::string why;
    EXPECT_EQ(Provenance::OpenExisting(root, &why), nullptr);
    EXPECT_NE(why.find(root + Provenance::kFileName), std::string::npos) << why;
    EXPECT_THROW(Provenance{root}, std::runtime_error);
    EXPECT_EQ(test::GetFile(root + Provenance::kFileName),
              "notes of another program, not a database\n");  // left as it was
    EXPECT_THROW(Provenance{t / "nowhere/"}, std::runtime_error);

    // a link out of the archive is neither read nor written through
    const std::string other = t / "ARC2/";
    test::PutFile(t / "secret.sqlite3", "secret");
    fs::create_directories(other);
    fs::create_symlink(t / "secret.sqlite3", other + Provenance::kFileName);
    why.clear();
    EXPECT_EQ(Provenance::OpenExisting(other, &why), nullptr);
    EXPECT_NE(why.find("leads outside the archive"), std::string::npos) << why;
    EXPECT_THROW(Provenance{other}, std::runtime_error);
    EXPECT_EQ(test::GetFile(t / "secret.sqlite3"), "secret");
}

}  // namespace
}  // namespace vorlan
