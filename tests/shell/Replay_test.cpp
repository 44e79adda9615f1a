// The archive as other people's tools read it: a small news site served on
// loopback is archived by the real program and exported as a WARC and a WACZ;
// warcio reads and indexes both, and ReplayWeb.page, served on loopback and
// driven in Chromium, replays the front page, a section and an article under
// their original addresses, with their pictures, backgrounds and font, and
// follows the article's Home link inside the replay.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>

#include "tests/support/GeneratedSite.h"
#include "tests/support/HostileServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/Warc.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::GetFile;
using test::HostileServer;
using test::RunResult;
using test::Sandbox;

const std::string kProgram = VORLAN_PROGRAM;
const std::string kNode = VORLAN_NODE_DIR;
const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kSite = "http://www.kestrel.test";
const std::string kFront = kSite + "/";
const std::string kSection = kSite + "/news/";
const std::string kArticle = kSite + "/news/2024/04/02/Flood-Warning.html";

std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><link rel=\"stylesheet\" href=\"/css/site.css\"></head><body><h1>" + title +
           "</h1><div class=\"banner\"></div>" + body + "</body></html>";
}

// Pages that name their files as sites do: rooted, relative, through a
// style sheet; the article's Home link leads to "/".
void ServeSite(HostileServer& server, const std::string& font) {
    const std::string host = "www.kestrel.test";
    server.On(host + "/",
              HostileServer::Page(200, Page("Kestrel Times",
                                            "<img src=\"/images/masthead.gif\" alt=\"masthead\">"
                                            "<a href=\"/news/\">News</a> "
                                            "<a href=\"/news/2024/04/02/Flood-Warning.html\">"
                                            "Flood warning</a>")));
    server.On(host + "/news/",
              HostileServer::Page(200, Page("News",
                                            "<img src=\"section.gif\" alt=\"section\">"
                                            "<a href=\"/\">Home</a> "
                                            "<a href=\"2024/04/02/Flood-Warning.html\">"
                                            "Flood warning</a>")));
    server.On(host + "/news/2024/04/02/Flood-Warning.html",
              HostileServer::Page(200, Page("Flood warning for the river towns",
                                            "<img src=\"photo.gif\" alt=\"photo\">"
                                            "<p>The river rises.</p><a href=\"/\">Home</a>")));
    server.On(host + "/css/site.css",
              HostileServer::Page(200,
                                  "@font-face { font-family: Kestrel; "
                                  "src: url(\"../fonts/kestrel.ttf\") format(\"truetype\"); }\n"
                                  "body { font-family: Kestrel, serif; }\n"
                                  ".banner { width: 40px; height: 10px; "
                                  "background: url(../images/banner.gif) repeat; }\n",
                                  "text/css"));
    for (const char* picture : {"/images/masthead.gif", "/images/banner.gif", "/news/section.gif",
                                "/news/2024/04/02/photo.gif"})
        server.On(host + picture, HostileServer::Page(200, test::Gif(), "image/gif"));
    server.On(host + "/fonts/kestrel.ttf", HostileServer::Page(200, font, "font/ttf"));
}

std::map<std::string, std::string> Origins(const std::string& file) {
    std::map<std::string, std::string> out;  // address -> path
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT address, path FROM page_origins UNION ALL "
                           "SELECT address, path FROM resource_origins",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

TEST(Replay, TheArchiveReplaysUnderItsOriginalAddresses) {
    if (!fs::exists(kNode + "/node_modules/warcio") ||
        !fs::exists(kNode + "/node_modules/playwright-core") ||
        !fs::exists(kNode + "/replaywebpage/sw.js") || !fs::exists("/usr/bin/chromium") ||
        !fs::exists(kFont) || std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "node, warcio, playwright-core, replaywebpage, chromium or the font "
                        "missing (./vorlan test installs them)";
    HostileServer server;
    ServeSite(server, GetFile(kFont));
    Sandbox box;
    const RunResult a =
        box.Run(kProgram,
                {"--archive", "--proxy", "http://127.0.0.1:" + std::to_string(server.port()),
                 kFront, kSection, kArticle},
                {"QT_QPA_PLATFORM=offscreen"}, 200);
    ASSERT_EQ(a.status, 0) << a.out << a.err.substr(0, 3000);

    // where each came from, as the save found it
    const auto origins = Origins(box.archive() + "provenance.sqlite3");
    for (const std::string& address :
         {kFront, kSection, kArticle, kSite + "/news/2024/04/02/photo.gif",
          kSite + "/images/masthead.gif", kSite + "/images/banner.gif",
          kSite + "/fonts/kestrel.ttf", kSite + "/css/site.css"})
        EXPECT_TRUE(origins.count(address)) << address;

    const std::string out = box.root() + "exported/", warc = box.root() + "kestrel.warc.gz",
                      wacz = box.root() + "kestrel.wacz";
    const RunResult e =
        box.Run(kProgram, {"--export", out, "--export-warc", warc, "--export-wacz", wacz});
    ASSERT_EQ(e.status, 0) << e.out << e.err;

    // every reference of the portable copy names a file of it: the site's
    // pages are all archived, so none leads online
    const std::regex reference("(?:href|src)=\"([^\"]*)\"|url\\(\"?([^\")]*)\"?\\)");
    std::size_t references = 0;
    for (const auto& f : fs::recursive_directory_iterator(out)) {
        const std::string ext = f.path().extension().string();
        if (ext != ".html" && ext != ".css") continue;
        const std::string text = GetFile(f.path());
        for (std::sregex_iterator m(text.begin(), text.end(), reference), end; m != end; ++m) {
            const std::string ref = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
            ++references;
            SCOPED_TRACE(f.path().string() + ": \"" + ref + "\"");
            EXPECT_FALSE(ref.empty());
            EXPECT_EQ(ref.find(':'), std::string::npos);
            EXPECT_TRUE(fs::is_regular_file(f.path().parent_path() / ref.substr(0, ref.find('#'))));
        }
    }
    EXPECT_EQ(references, 13u);  // the pages' own and their style sheet's

    // the records stand under the original addresses, each once
    std::map<std::string, test::WarcRecord> records;
    std::set<std::string> ids;
    for (test::WarcRecord& r : test::ReadWarc(GetFile(warc))) {
        ids.insert(r.fields.at("WARC-Record-ID"));
        if (r.fields.at("WARC-Type") == "warcinfo") {
            EXPECT_NE(r.block.find("software: Web Vorlan"), std::string::npos) << r.block;
            continue;
        }
        const std::string uri = r.fields.at("WARC-Target-URI");
        EXPECT_FALSE(records.count(uri)) << uri;
        records[uri] = std::move(r);
    }
    EXPECT_EQ(ids.size(), records.size() + 1);
    // the files the save read itself stand as they were answered; the
    // pages and what the engine saved have no response to show
    const std::string response = "application/http; msgtype=response";
    const std::tuple<std::string, std::string, std::string> kinds[] = {
        {kFront, "text/html", ""},
        {kArticle, "text/html", ""},
        {kSite + "/css/site.css", "text/css", ""},
        {kSite + "/fonts/kestrel.ttf", response, "Content-Type: font/ttf\r\n"},
        {kSite + "/images/banner.gif", response, "Content-Type: image/gif\r\n"}};
    for (const auto& [uri, type, head] : kinds) {
        SCOPED_TRACE(uri);
        ASSERT_TRUE(records.count(uri));
        const test::WarcRecord& r = records.at(uri);
        EXPECT_EQ(r.fields.at("Content-Type").rfind(type, 0), 0u) << r.fields.at("Content-Type");
        EXPECT_EQ(r.fields.at("WARC-Type"), head.empty() ? "resource" : "response");
        if (!head.empty()) {
            EXPECT_EQ(r.block.rfind("HTTP/1.1 200 ", 0), 0u) << r.block.substr(0, 200);
            EXPECT_NE(r.block.find(head), std::string::npos) << r.block.substr(0, 200);
        }
    }
    const std::string article = records.at(kArticle).block;
    EXPECT_NE(article.find("href=\"" + kFront + "\""), std::string::npos) << article;
    EXPECT_NE(article.find("src=\"" + kSite + "/news/2024/04/02/photo.gif\""), std::string::npos)
        << article;
    EXPECT_EQ(article.find("<BASE"), std::string::npos);

    // read back by others: warcio, then the replay in Chromium
    const RunResult check = box.Run("/usr/bin/node",
                                    {kNode + "/replay_check.mjs", kNode, warc, wacz,
                                     "/usr/bin/chromium", kFront, kSection, kArticle},
                                    {}, 280, "check");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("\"failures\":[]"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"listed\":3"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"responses\":2,"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace vorlan
