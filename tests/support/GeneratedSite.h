// A generated news site for crawling, served on loopback: sections three
// folders deep behind section folder links, file names shared by many pages,
// a robots.txt that keeps one section out, and pages whose version a test
// can change (a changed page answers a conditional request anew).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/HostileServer.h"

namespace vorlan::test {

inline constexpr int kSections = 3, kPages = 20;

inline std::string PagePath(int s, int p) {
    return "/sec" + std::to_string(s) + "/a/b/page" + std::to_string(p) + ".html";
}

// A picture of one pixel.
inline std::string Gif() {
    return std::string(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00"
        "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
        43);
}

// The site, each page with a version: a page changed answers a conditional
// request anew.
class GeneratedSite {
  public:
    GeneratedSite() {
        std::string front = "<html><head><title>Front</title></head><body>";
        for (int s = 0; s < kSections; ++s)
            front +=
                "<a href=\"/sec" + std::to_string(s) + "/\">section " + std::to_string(s) + "</a> ";
        front += "<a href=\"/private/\">private</a><img src=\"/logo.gif\"></body></html>";
        Add("/", front);
        for (int s = 0; s < kSections; ++s) {
            std::string index = "<html><head><title>Section " + std::to_string(s) +
                                "</title></head><body><img src=\"/logo.gif\">";
            for (int p = 0; p < kPages; ++p)
                index += "<a href=\"" + PagePath(s, p) + "\">page " + std::to_string(p) + "</a> ";
            Add("/sec" + std::to_string(s) + "/", index + "</body></html>");
            for (int p = 0; p < kPages; ++p) Add(PagePath(s, p), Page(s, p, 0));
        }
        Add("/private/",
            "<html><head><title>Private</title></head><body>"
            "<a href=\"/private/x/y/secret.html\">secret</a></body></html>");
        Add("/private/x/y/secret.html", "<html><body>kept out</body></html>");
        files_["/logo.gif"] = {"image/gif", Gif(), 0};
        files_["/robots.txt"] = {"text/plain", "User-agent: *\nDisallow: /private/\n", 0};
    }

    static std::string Page(int s, int p, int version) {
        return "<html><head><title>Section " + std::to_string(s) + " page " + std::to_string(p) +
               "</title></head><body><h1>Section " + std::to_string(s) + " page " +
               std::to_string(p) + " version " + std::to_string(version) +
               "</h1><img src=\"/logo.gif\"><img src=\"icon.png\"><a href=\"" +
               PagePath(s, (p + 1) % kPages) + "\">next</a> <a href=\"/sec" + std::to_string(s) +
               "/\">section</a></body></html>";
    }
    // The site as files below root/www.crawl.test/, a folder's page as its
    // index.html, for a server of files.
    void WriteTo(const std::string& root) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto put = [&](std::string path, const std::string& body) {
            if (path.back() == '/') path += "index.html";
            const std::string file = root + "/www.crawl.test" + path;
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::ofstream(file, std::ios::binary) << body;
        };
        for (const auto& [path, file] : files_) put(path, file.body);
        for (int s = 0; s < kSections; ++s)
            put("/sec" + std::to_string(s) + "/a/b/icon.png", Gif());
    }
    void Change(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path].body = body;
        files_[path].changed = ++clock_;
    }
    void Serve(HostileServer& server) {
        for (const auto& [path, file] : files_) {
            server.On("www.crawl.test" + path, [this, path = path](int fd, const std::string&,
                                                                   const std::string&,
                                                                   const std::string& head) {
                File f;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    f = files_[path];
                }
                // "Last-Modified" stands for the version: changed pages are newer
                const std::string stamp = f.changed == 0 ? "Mon, 01 Jan 2024 00:00:00 GMT"
                                                         : "Fri, 01 Jan 2100 00:00:00 GMT";
                if (head.find("If-Modified-Since:") != std::string::npos && f.changed == 0) {
                    HostileServer::Send(fd,
                                        "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
                    return;
                }
                HostileServer::Send(fd, HostileServer::Head(200, f.type, f.body.size(),
                                                            "Last-Modified: " + stamp + "\r\n") +
                                            f.body);
            });
        }
        // each section's own icon under one shared name, the same bytes
        for (int s = 0; s < kSections; ++s)
            server.On("www.crawl.test/sec" + std::to_string(s) + "/a/b/icon.png",
                      HostileServer::Page(200, Gif(), "image/gif"));
    }

  private:
    struct File {
        std::string type, body;
        int changed = 0;
    };
    void Add(const std::string& path, const std::string& body) {
        files_[path] = {"text/html; charset=utf-8", body, 0};
    }
    std::mutex mutex_;
    std::map<std::string, File> files_;
    int clock_ = 0;
};

}  // namespace vorlan::test
