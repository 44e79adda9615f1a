// A fast web server and proxy on 127.0.0.1 for the benchmarks: a table of
// files answered at once, connections kept open between requests, a
// conditional request answered 304 when the file did not change, and a
// count of the requests and of the bytes sent back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackListener.h"

namespace vorlan::test {

class LoopbackProxy {
  public:
    struct File {
        std::string type, body;
        std::string lastModified = "Mon, 01 Jan 2024 00:00:00 GMT";
    };

    ~LoopbackProxy() { stop_ = true; }  // the connections kept open end
    int port() const { return listener_.port(); }

    // "host/path", the host without a port.
    void Put(const std::string& hostAndPath, File file) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[hostAndPath] = std::move(file);
    }
    void ResetCounts() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_ = 0;
        bytes_ = 0;
        perPath_.clear();
        listener_.ResetCount();
    }
    long requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    long long bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    long connectionsOpened() { return listener_.connectionsOpened(); }
    // How often each "host/path" was asked for.
    std::map<std::string, int> perPath() {
        std::lock_guard<std::mutex> lock(mutex_);
        return perPath_;
    }

  private:
    // Whether the date `a` is no later than `b` (both as HTTP writes them).
    static bool NotAfter(const std::string& a, const std::string& b) {
        auto seconds = [](const std::string& d) -> long long {
            std::tm tm{};
            if (d.empty() || !::strptime(d.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return -1;
            return static_cast<long long>(::timegm(&tm));
        };
        const long long sa = seconds(a), sb = seconds(b);
        return sa >= 0 && sb >= 0 && sa <= sb;
    }

    void Serve(int fd) {
        std::string in;
        char buf[16384];
        while (!stop_) {
            std::size_t end;
            while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 200) <= 0) {
                    if (stop_) break;
                    continue;
                }
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                in.append(buf, static_cast<std::size_t>(n));
            }
            if (end == std::string::npos) break;
            const std::string head = in.substr(0, end + 2);
            in.erase(0, end + 4);
            // a body sent along is read and dropped
            if (const std::string cl = HeaderOf(head, "content-length"); !cl.empty()) {
                std::size_t want = std::stoul(cl);
                while (in.size() < want) {
                    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    in.append(buf, static_cast<std::size_t>(n));
                }
                in.erase(0, std::min(want, in.size()));
            }
            if (!Answer(fd, head)) break;
        }
        ::close(fd);
    }

    // false: the connection ends
    bool Answer(int fd, const std::string& head) {
        const std::string method = head.substr(0, head.find(' '));
        const auto [host, path] = RequestTarget(head);
        const bool close = HeaderOf(head, "connection") == "close" ||
                           HeaderOf(head, "proxy-connection") == "close";
        File f;
        bool found;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_;
            ++perPath_[host + path];
            auto it = files_.find(host + path);
            found = it != files_.end();
            if (found) f = it->second;
        }
        std::string out;
        const std::string keep = close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        if (!found) {
            out = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n" +
                  keep + "\r\n" + (method == "HEAD" ? "" : "not found");
        } else if (NotAfter(f.lastModified, HeaderOf(head, "if-modified-since"))) {
            out = "HTTP/1.1 304 Not Modified\r\nLast-Modified: " + f.lastModified + "\r\n" + keep +
                  "\r\n";
        } else {
            out = "HTTP/1.1 200 OK\r\nContent-Type: " + f.type +
                  "\r\nContent-Length: " + std::to_string(f.body.size()) +
                  "\r\nLast-Modified: " + f.lastModified + "\r\n" + keep + "\r\n";
            if (method != "HEAD") out += f.body;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_ += static_cast<long long>(out.size());
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return !close;
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, File> files_;
    long requests_ = 0;
    long long bytes_ = 0;
    std::map<std::string, int> perPath_;
    LoopbackListener listener_{[this](int fd) { Serve(fd); }, true};
};

}  // namespace vorlan::test
