#include "platform/net/cReadCacheFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/files/Module1.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using test::GetFile;
using test::HttpServer;
using test::PutFile;
using test::TempDir;

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

class Reader : public ::testing::Test {
  protected:
    Reader() {
        http.server().Get("/big.class", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(Pattern(100000), "application/octet-stream");
        });
        http.server().Get("/small.class", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(q.get_header_value("User-Agent") + "|" + Pattern(10), "text/plain");
        });
        http.server().Get("/empty", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("", "text/plain");
        });
    }
    TempDir dir;
    HttpServer http;
    UrlCache cache{dir / "cache/urlcache.sqlite3"};
    cReadCacheFile reader{&cache, ""};
};

TEST_F(Reader, OneReadOfAtMost65536Bytes) {
    std::string text = reader.ReadCacheFile(http.url("/big.class"));
    EXPECT_EQ(text, Pattern(65536));
    reader.WriteURLToFile(http.url("/big.class"), dir / "big.class");
    EXPECT_EQ(GetFile(dir / "big.class"), Pattern(65536));
    EXPECT_EQ(reader.ReadCacheFile(http.url("/small.class")),
              "microsoft Internet Explorer|" + Pattern(10));
}

// A whole read tells the type the server gave and the head of its last
// answer, a redirect's own left out.
TEST_F(Reader, AWholeReadTellsTheTypeAndTheHeadOfItsAnswer) {
    http.server().Get("/moved", [](const httplib::Request&, httplib::Response& r) {
        r.set_redirect("/face.woff2");
    });
    http.server().Get("/face.woff2", [](const httplib::Request&, httplib::Response& r) {
        r.set_header("X-Kept", "yes");
        r.set_content("wOF2 font", "font/woff2");
    });
    std::string type, head;
    const std::optional<std::string> body = reader.ReadWholeURL(http.url("/moved"), &type, &head);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "wOF2 font");
    EXPECT_EQ(type, "font/woff2");
    EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    for (const char* field : {"\r\nContent-Type: font/woff2\r\n", "\r\nX-Kept: yes\r\n"})
        EXPECT_NE(head.find(field), std::string::npos) << field << head;
    EXPECT_EQ(head.find("302"), std::string::npos) << head;
    EXPECT_EQ(head.find("\r\n\r\n"), std::string::npos) << head;
}

TEST_F(Reader, ExistingLongerFileIsReplacedWhole) {
    PutFile(dir / "s.class", std::string(70000, 'o'));
    reader.WriteURLToFile(http.url("/small.class"), dir / "s.class");
    EXPECT_EQ(GetFile(dir / "s.class"), "microsoft Internet Explorer|" + Pattern(10));
}

TEST_F(Reader, FailedFetchGivesEmptyTextAndWritesNothing) {
    std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/a.class";
    EXPECT_EQ(reader.ReadCacheFile(closed), "");
    reader.WriteURLToFile(closed, dir / "a.class");
    EXPECT_FALSE(test::Exists(dir / "a.class"));
    reader.WriteURLToFile(http.url("/missing.class"), dir / "m.class");  // 404
    EXPECT_FALSE(test::Exists(dir / "m.class"));
    reader.WriteURLToFile(http.url("/empty"), dir / "e.class");
    EXPECT_FALSE(test::Exists(dir / "e.class"));
    PutFile(dir / "kept.class", "earlier");
    reader.WriteURLToFile(closed, dir / "kept.class");
    EXPECT_EQ(GetFile(dir / "kept.class"), "earlier");
    // only web addresses are read
    PutFile(dir / "local.class", "secret");
    EXPECT_EQ(reader.ReadCacheFile("file://" + dir / "local.class"), "");
}

TEST_F(Reader, ReadsThroughTheProxySetting) {
    HttpServer proxy;
    std::string seen;
    proxy.server().Get(".*", [&](const httplib::Request& q, httplib::Response& r) {
        seen = q.target;
        r.set_content("via proxy", "text/plain");
    });
    cReadCacheFile viaProxy(&cache, "http://127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(viaProxy.ReadCacheFile("http://www.example.com/applets/Clock.class"), "via proxy");
    EXPECT_EQ(seen, "http://www.example.com/applets/Clock.class");
}

TEST_F(Reader, AppletNamesFollowCacheOrderAndThreeTests) {
    cache.Record("http://www.example.com/applets/Clock.class");
    cache.Record("http://www.example.com/news/story.html");
    cache.Record("http://www.example.com/applets/Ticker.class");
    cache.Record("http://www.example.com/applets/Clock.class");  // one row per address
    cache.Record("http://www.example.com/x/Class.jar");          // "Class" is not "class"
    cache.Record("http://www.example.com/x/y@z.class");
    cache.Record("http://www.example.com/x/sticky.class", 0x04);  // not a normal entry
    cache.Record("http://www.example.org/other.class");
    EXPECT_EQ(reader.GetCacheURLAppletNames("http://www.example.com/"),
              "http://www.example.com/applets/Clock.class,"
              "http://www.example.com/applets/Ticker.class,");
    EXPECT_EQ(reader.GetCacheURLAppletNames(""),
              "http://www.example.com/applets/Clock.class,"
              "http://www.example.com/applets/Ticker.class,"
              "http://www.example.org/other.class,");
    EXPECT_EQ(reader.GetCacheURLAppletNames("http://none.example/"), "");
}

TEST_F(Reader, CacheKeepsNoLogin) {
    cache.Record("http://ann:secret@www.example.com/a.class");
    std::vector<std::string> urls;
    cache.Enumerate([&](const CacheEntry& e) { urls.push_back(e.sourceUrl); });
    EXPECT_EQ(urls, std::vector<std::string>{"http://www.example.com/a.class"});
}

// A cache that fails while it is read raises the event; no cache at all
// holds nothing, which is no failure.
TEST_F(Reader, UnreadableCacheRaisesCacheReadError) {
    std::filesystem::create_directories(dir / "blocked");
    UrlCache broken(dir / "blocked");  // a folder, not a database
    struct Case {
        const char* name;
        const UrlCache* cache;
        const char* event;
    } cases[] = {{"unreadable", &broken, "Error reading from cache."}, {"none", nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cReadCacheFile r(c.cache, "");
        std::string message;
        r.CacheReadError = [&](const std::string& m) { message = m; };
        EXPECT_EQ(r.GetCacheURLAppletNames(""), "");
        EXPECT_EQ(message, c.event);
    }
}

// The requests of a crawl's own: a first part of the body, a time limit
// that ends a body coming too slowly, and a stop that cuts them short.
TEST_F(Reader, LimitedRequestsKeepTheFirstBytesAndEndInTime) {
    std::atomic<bool> quit{false};  // the slow answer ends once the test is over
    http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return !quit && sink.write("x", 1);
        });
    });
    http.server().Get("/loop", [&](const httplib::Request&, httplib::Response& r) {
        r.set_redirect(http.url("/loop"));
    });
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/a";
    const cReadCacheFile::Limits quick{std::chrono::milliseconds(200), nullptr};
    struct C {
        std::string url;
        std::size_t most;
        long status;
        std::string body;
        bool failed, tooManyRedirects;
    } cases[] = {
        {http.url("/big.class"), 1000, 200, Pattern(1000), false, false},
        {http.url("/big.class"), 1u << 20, 200, Pattern(100000), false, false},
        {http.url("/missing"), 1000, 404, "", false, false},
        {http.url("/slow"), 1000, 200, "", true, false},
        {http.url("/loop"), 1000, 302, "", true, true},
        {closed, 1000, 0, "", true, false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.url);
        const cReadCacheFile::Answer a = reader.ReadFirst(c.url, c.most, quick);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(!a.failure.empty(), c.failed) << a.failure;
        EXPECT_EQ(a.tooManyRedirects, c.tooManyRedirects);
    }
    EXPECT_EQ(reader.ReadFirst(http.url("/slow"), 1000, quick).failure, "no whole answer in 1 s");
    EXPECT_EQ(reader.HeadStatus(http.url("/small.class"), quick), 200);
    EXPECT_EQ(reader.HeadStatus(http.url("/missing"), quick), 404);
    EXPECT_EQ(reader.HeadStatus(closed, quick), 0);

    // a stop ends what the time limit would let go on, on any thread
    std::atomic<bool> stop{false};
    const cReadCacheFile::Limits stoppable{std::chrono::seconds(60), &stop};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const cReadCacheFile::Answer a = reader.ReadFirst(http.url("/slow"), 1u << 20, stoppable);
    stopper.join();
    EXPECT_FALSE(a.failure.empty());
    EXPECT_TRUE(a.body.empty());
    quit = true;
}

// The reads of one run share their connections, from any thread: one
// connection to the proxy serves them all; readers without them open one
// each.
TEST_F(Reader, ReadsOfARunKeepTheirConnectionOpen) {
    test::LoopbackProxy proxy;
    proxy.Put("www.example.com/a.png", {"image/png", "png bytes"});
    proxy.Put("www.example.com/b.css", {"text/css", "css bytes"});
    const std::string via = "http://127.0.0.1:" + std::to_string(proxy.port());
    struct C {
        const char* name;
        bool shared;
        long connections;
    } cases[] = {{"shared", true, 1}, {"each its own", false, 4}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.ResetCounts();
        auto connections = c.shared ? std::make_shared<Connections>() : nullptr;
        {
            // a new reader for each resource, as the rewriter makes them
            EXPECT_EQ(cReadCacheFile(&cache, via, connections)
                          .ReadWholeURL("http://www.example.com/a.png")
                          .value_or(""),
                      "png bytes");
            EXPECT_EQ(cReadCacheFile(&cache, via, connections)
                          .ReadCacheFile("http://www.example.com/b.css"),
                      "css bytes");
            std::thread other([&] {
                EXPECT_EQ(cReadCacheFile(nullptr, via, connections)
                              .HeadStatus("http://www.example.com/a.png"),
                          200);
            });
            other.join();
            EXPECT_EQ(cReadCacheFile(nullptr, via, connections)
                          .ChangedSince("http://www.example.com/b.css", 2000000000),
                      304);
        }
        EXPECT_EQ(proxy.requests(), 4);
        EXPECT_EQ(proxy.connectionsOpened(), c.connections);
    }
}

}  // namespace
}  // namespace vorlan
