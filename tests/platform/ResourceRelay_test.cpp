#include "platform/net/ResourceRelay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include "platform/net/cReadCacheFile.h"
#include "tests/support/HostileServer.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using test::HostileServer;
using test::LoopbackProxy;

std::string Via(const ResourceRelay& relay) {
    return "http://127.0.0.1:" + std::to_string(relay.port());
}

// What pages share crosses to the proxy once; pages, questions whether
// something changed and answers that are not whole go on each time.
TEST(ResourceRelay, ASharedFileCrossesOnceAndTheRestGoesOnAsItCame) {
    LoopbackProxy proxy;
    proxy.Put("www.site.test/logo.png", {"image/png", std::string(5000, 'p')});
    proxy.Put("www.site.test/page.html", {"text/html", "<p>page</p>"});
    ResourceRelay relay("127.0.0.1", proxy.port());
    ASSERT_GT(relay.port(), 0);
    auto connections = std::make_shared<Connections>();
    cReadCacheFile reader(nullptr, Via(relay), connections);
    struct C {
        const char* url;
        int times;         // read this often through the relay
        int upstream;      // requests that reach the proxy
        std::string body;  // of each read
    } cases[] = {
        {"http://www.site.test/logo.png", 4, 1, std::string(5000, 'p')},
        {"http://www.site.test/page.html", 2, 2, "<p>page</p>"},
        {"http://www.site.test/missing.png", 2, 2, ""},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.url);
        for (int k = 0; k < c.times; ++k)
            EXPECT_EQ(reader.ReadWholeURL(c.url).value_or(""), c.body);
        EXPECT_EQ(proxy.perPath()[std::string(c.url).substr(7)], c.upstream);
    }
    // several at once: still one fetch
    proxy.Put("www.site.test/big.js", {"text/javascript", std::string(300000, 'j')});
    std::vector<std::thread> readers;
    for (int k = 0; k < 6; ++k)
        readers.emplace_back([&] {
            EXPECT_EQ(cReadCacheFile(nullptr, Via(relay))
                          .ReadWholeURL("http://www.site.test/big.js")
                          .value_or("")
                          .size(),
                      300000u);
        });
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(proxy.perPath()["www.site.test/big.js"], 1);
    // a conditional request is the server's to answer
    EXPECT_EQ(reader.ChangedSince("http://www.site.test/logo.png", 2000000000), 304);
    EXPECT_EQ(proxy.perPath()["www.site.test/logo.png"], 2);
    // one after the other, all on the one connection to the proxy
    EXPECT_EQ(proxy.connectionsOpened(), 1);
}

// What one run kept serves the next once the server says it did not
// change; what changed comes anew.
TEST(ResourceRelay, WhatARunKeptIsAskedAboutByTheNext) {
    test::TempDir dir;
    const std::string kept = dir / "kept/";
    LoopbackProxy proxy;
    const std::string same(20000, 's'), changed(20000, 'c');
    proxy.Put("www.site.test/same.css", {"text/css", same});
    proxy.Put("www.site.test/changed.css", {"text/css", same});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1)
            proxy.Put("www.site.test/changed.css",
                      {"text/css", changed, "Fri, 01 Jan 2100 00:00:00 GMT"});
        proxy.ResetCounts();
        ResourceRelay relay("127.0.0.1", proxy.port(), kept);
        cReadCacheFile reader(nullptr, Via(relay));
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(reader.ReadWholeURL("http://www.site.test/same.css").value_or(""), same);
            EXPECT_EQ(reader.ReadWholeURL("http://www.site.test/changed.css").value_or(""),
                      run == 0 ? same : changed);
        }
        EXPECT_EQ(proxy.requests(), 2);
        if (run == 1) {
            EXPECT_LT(proxy.bytes(), 20000 + 1000);  // the unchanged one: a "not modified"
            EXPECT_EQ(relay.answeredFromKept(), 3);
        }
    }
    // the oldest go first when the folder holds too much
    ResourceRelay::Trim(kept, 30000);
    std::size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(kept)) left += e.is_regular_file();
    EXPECT_EQ(left, 1u);
}

// However an answer tells where it ends, it comes back whole, and the
// connection it came on serves the next request only when it can.
TEST(ResourceRelay, AnswersOfEveryFramingComeBackWhole) {
    HostileServer server;
    const std::string body(70000, 'b');
    server.On("www.site.test/untold.js", [&](int fd, const std::string&, const std::string&,
                                             const std::string&) {
        HostileServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\n\r\n" + body);
    });
    server.On("www.site.test/chunked.js",
              [&](int fd, const std::string&, const std::string&, const std::string&) {
                  HostileServer::Send(
                      fd,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n10000\r\n" +
                          body.substr(0, 65536) + "\r\n" +
                          [&] {
                              char size[16];
                              std::snprintf(size, sizeof size, "%zx", body.size() - 65536);
                              return std::string(size);
                          }() +
                          ";ext=1\r\n" + body.substr(65536) + "\r\n0\r\nX-Trailer: t\r\n\r\n");
              });
    server.On("www.site.test/told.js", HostileServer::Page(200, body, "text/javascript"));
    ResourceRelay relay("127.0.0.1", server.port());
    for (const char* path : {"/untold.js", "/chunked.js", "/told.js"}) {
        SCOPED_TRACE(path);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(cReadCacheFile(nullptr, Via(relay))
                          .ReadWholeURL(std::string("http://www.site.test") + path)
                          .value_or(""),
                      body);
    }
}

// The answer to a raw request through the relay, as it came.
std::string Ask(const ResourceRelay& relay, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(relay.port()));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        HostileServer::Send(fd, request);
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// A client that asks for its connection to stay open, as the engine does,
// has its requests answered one after the other on it, each answer as long
// as its head says, whether kept, relayed or a failure; one whose end only
// the connection's end tells, or a request that asks otherwise, closes it.
TEST(ResourceRelay, AConnectionAskedToStayOpenCarriesTheNextRequest) {
    HostileServer server;
    server.On("www.site.test/a.css", HostileServer::Page(200, "a{}", "text/css"));
    server.On("www.site.test/p.html", HostileServer::Page(200, "<p>p</p>"));
    server.On("www.site.test/gone.png", HostileServer::Page(404, "gone", "text/plain"));
    server.On("www.site.test/endless.png",
              [](int fd, const std::string&, const std::string&, const std::string&) {
                  HostileServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\nPNG");
              });
    ResourceRelay relay("127.0.0.1", server.port());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(relay.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string in;
    // one answer: its head, then as many bytes as it says; "" at the end
    auto answer = [&]() -> std::string {
        char buf[4096];
        auto more = [&] {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) in.append(buf, static_cast<std::size_t>(n));
            return n > 0;
        };
        std::size_t end;
        while ((end = in.find("\r\n\r\n")) == std::string::npos)
            if (!more()) return std::exchange(in, {});
        const std::size_t at = in.find("Content-Length: ");
        if (at == std::string::npos || at > end) {  // to the connection's end
            while (more()) {
            }
            return std::exchange(in, {});
        }
        const std::size_t length = std::stoul(in.substr(at + 16));
        while (in.size() < end + 4 + length)
            if (!more()) return std::exchange(in, {});
        std::string one = in.substr(0, end + 4 + length);
        in.erase(0, one.size());
        return one;
    };
    auto ask = [&](const std::string& path, const std::string& hop) {
        HostileServer::Send(fd, "GET http://www.site.test" + path +
                                    " HTTP/1.1\r\nHost: www.site.test\r\n" + hop + "\r\n");
        return answer();
    };
    const std::string open = "Proxy-Connection: keep-alive\r\n";
    struct C {
        const char* path;
        std::string hop;
        const char* status;
        std::string body;
        bool closes;
    } cases[] = {
        {"/a.css", open, "HTTP/1.1 200", "a{}", false},
        {"/a.css", open, "HTTP/1.1 200", "a{}", false},  // the kept answer
        {"/p.html", open, "HTTP/1.1 200", "<p>p</p>", false},
        {"/gone.png", open, "HTTP/1.1 404", "gone", false},
        {"/endless.png", open, "HTTP/1.1 200", "PNG", true},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string got = ask(c.path, c.hop);
        EXPECT_EQ(got.rfind(c.status, 0), 0u) << got;
        EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), c.body) << got;
        EXPECT_EQ(got.find("Connection: close") != std::string::npos, c.closes) << got;
    }
    // closed after the answer without a length
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
    // and after one that asks for that, or asks nothing, and for the
    // program's own reads, whose records keep each head as it came
    for (const std::string& hop : {std::string("Connection: close\r\n"), std::string(),
                                   open + "User-Agent: " + cReadCacheFile::kAgent + "\r\n"}) {
        const int other = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        HostileServer::Send(other,
                            "GET http://www.site.test/a.css HTTP/1.1\r\nHost: "
                            "www.site.test\r\n" +
                                hop + "\r\n");
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = ::recv(other, buf, sizeof buf, 0)) > 0;)
            all.append(buf, static_cast<std::size_t>(n));
        EXPECT_NE(all.find("Connection: close\r\n"), std::string::npos) << all;
        EXPECT_EQ(all.substr(all.find("\r\n\r\n") + 4), "a{}");
        ::close(other);
    }
    std::map<std::string, int> asked;
    for (const std::string& r : server.requests()) ++asked[r];
    EXPECT_EQ(asked["www.site.test/a.css"], 1);
}

// A compressed answer is kept for those that take it, never given to a
// read that takes plain bytes; an answer that differs by more is not kept.
TEST(ResourceRelay, AnAnswerIsKeptForTheEncodingsItWasAskedWith) {
    HostileServer server;
    server.On("www.site.test/x.css", [](int fd, const std::string&, const std::string&,
                                        const std::string& head) {
        const bool gzip = head.find("Accept-Encoding: gzip") != std::string::npos;
        HostileServer::Send(fd, HostileServer::Head(200, "text/css", gzip ? 2 : 5,
                                                    gzip ? "Content-Encoding: gzip\r\n" : "") +
                                    (gzip ? "GZ" : "PLAIN"));
    });
    server.On("www.site.test/ua.css",
              HostileServer::Page(200, "by agent", "text/css", "Vary: User-Agent\r\n"));
    ResourceRelay relay("127.0.0.1", server.port());
    const std::string gzipped =
        "GET http://www.site.test/x.css HTTP/1.1\r\nHost: www.site.test\r\n"
        "Accept-Encoding: gzip\r\n\r\n";
    for (int k = 0; k < 2; ++k) {
        EXPECT_NE(Ask(relay, gzipped).find("\r\n\r\nGZ"), std::string::npos);
        EXPECT_EQ(cReadCacheFile(nullptr, Via(relay))
                      .ReadWholeURL("http://www.site.test/x.css")
                      .value_or(""),
                  "PLAIN");
        EXPECT_EQ(cReadCacheFile(nullptr, Via(relay))
                      .ReadWholeURL("http://www.site.test/ua.css")
                      .value_or(""),
                  "by agent");
    }
    std::map<std::string, int> asked;
    for (const std::string& r : server.requests()) ++asked[r];
    EXPECT_EQ(asked["www.site.test/x.css"], 2);  // once for each encoding
    EXPECT_EQ(asked["www.site.test/ua.css"], 2);
}

// Failures reach the client as the proxy gave them.
TEST(ResourceRelay, FailuresComeBackAsTheyWere) {
    HostileServer server;
    server.On("www.site.test/reset.png", HostileServer::Reset());
    server.On("www.site.test/short.png",
              [](int fd, const std::string&, const std::string&, const std::string&) {
                  HostileServer::Send(fd, HostileServer::Head(200, "image/png", 100) + "only part");
              });
    ResourceRelay relay("127.0.0.1", server.port());
    cReadCacheFile reader(nullptr, Via(relay));
    const cReadCacheFile::Limits quick{std::chrono::milliseconds(3000), nullptr};
    for (int k = 0; k < 2; ++k) {
        EXPECT_FALSE(
            reader.ReadFirst("http://www.site.test/reset.png", 1000, quick).failure.empty());
        EXPECT_FALSE(
            reader.ReadFirst("http://www.site.test/short.png", 1000, quick).failure.empty());
    }
    int shortOnes = 0;
    for (const std::string& r : server.requests()) shortOnes += r == "www.site.test/short.png";
    EXPECT_EQ(shortOnes, 2);  // a body cut short is never kept
}

}  // namespace
}  // namespace vorlan
