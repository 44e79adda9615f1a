// A listening socket on 127.0.0.1 with a thread for each connection, for
// the test servers; and the host and path a request names.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorlan::test {

class LoopbackListener {
  public:
    // serve answers one connection and closes it. A server declares its
    // listener last: it goes first, with every connection, before what
    // serve reads.
    explicit LoopbackListener(std::function<void(int fd)> serve, bool noDelay = false)
        : serve_(std::move(serve)), noDelay_(noDelay) {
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
    ~LoopbackListener() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
        // joined unlocked: a request still arriving may take its server's locks
        std::vector<std::thread> connections;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connections.swap(connections_);
        }
        for (std::thread& t : connections) t.join();
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    long connectionsOpened() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }
    void ResetCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        opened_ = 0;
    }

  private:
    void Accept() {
        while (!stop_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (noDelay_) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ++opened_;
            connections_.emplace_back([this, fd] { serve_(fd); });
        }
    }

    std::function<void(int)> serve_;
    bool noDelay_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    long opened_ = 0;
    std::thread thread_;
};

// The value of the header `name` (lower case) in a request's head, "" when absent.
inline std::string HeaderOf(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    std::size_t from = at + 3 + name.size();
    while (from < head.size() && head[from] == ' ') ++from;
    return head.substr(from, head.find("\r\n", from) - from);
}

// The host (without port or user) and the path a request asks for: from an
// absolute target, as a proxy is asked, else the Host header.
inline std::pair<std::string, std::string> RequestTarget(const std::string& head) {
    const std::size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
    const std::string target = sp2 == std::string::npos ? "" : head.substr(sp + 1, sp2 - sp - 1);
    std::string host, path = target;
    if (target.rfind("http://", 0) == 0) {
        const std::size_t slash = target.find('/', 7);
        host = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
        path = slash == std::string::npos ? "/" : target.substr(slash);
    } else {
        host = HeaderOf(head, "host");
    }
    if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (const std::size_t colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    return {host, path};
}

}  // namespace vorlan::test
