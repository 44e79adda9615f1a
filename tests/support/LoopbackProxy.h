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

namespace vorlan::test {

class LoopbackProxy {
  public:
    struct File {
        std::string type, body;
        std::string lastModified = "Mon, 01 Jan 2024 00:00:00 GMT";
    };

    LoopbackProxy() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 128);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~LoopbackProxy() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connections.swap(connections_);
        }
        for (std::thread& t : connections) t.join();
    }
    int port() const { return port_; }

    // "host/path", the host without a port.
    void Put(const std::string& hostAndPath, File file) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[hostAndPath] = std::move(file);
    }
    void ResetCounts() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_ = 0;
        bytes_ = 0;
        connectionsOpened_ = 0;
        perPath_.clear();
    }
    long requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    long long bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    long connectionsOpened() {
        std::lock_guard<std::mutex> lock(mutex_);
        return connectionsOpened_;
    }
    // How often each "host/path" was asked for.
    std::map<std::string, int> perPath() {
        std::lock_guard<std::mutex> lock(mutex_);
        return perPath_;
    }

  private:
    void Accept() {
        while (!stop_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> lock(mutex_);
            ++connectionsOpened_;
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    static std::string Header(const std::string& head, const std::string& name) {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) return {};
        std::size_t from = at + 3 + name.size();
        while (from < head.size() && head[from] == ' ') ++from;
        return head.substr(from, head.find("\r\n", from) - from);
    }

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
            if (const std::string cl = Header(head, "content-length"); !cl.empty()) {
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
        const std::size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
        const std::string method = head.substr(0, sp);
        const std::string target =
            sp2 == std::string::npos ? "" : head.substr(sp + 1, sp2 - sp - 1);
        std::string host, path = target;
        if (target.rfind("http://", 0) == 0) {
            const std::size_t slash = target.find('/', 7);
            host = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
            path = slash == std::string::npos ? "/" : target.substr(slash);
        } else {
            host = Header(head, "host");
        }
        if (const std::size_t colon = host.find(':'); colon != std::string::npos) host.erase(colon);
        const bool close =
            Header(head, "connection") == "close" || Header(head, "proxy-connection") == "close";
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
        } else if (NotAfter(f.lastModified, Header(head, "if-modified-since"))) {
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

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::map<std::string, File> files_;
    long requests_ = 0, connectionsOpened_ = 0;
    long long bytes_ = 0;
    std::map<std::string, int> perPath_;
};

}  // namespace vorlan::test
