// A web server and proxy on 127.0.0.1 that answers each path as its table
// says, down to the bytes on the socket: status codes, resets, bodies that
// trickle, redirects anywhere, pages in any encoding.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackListener.h"

namespace vorlan::test {

class HostileServer {
  public:
    // host and path of the request (absolute in proxy form), and its head;
    // answers on fd
    using Answer = std::function<void(int fd, const std::string& host, const std::string& path,
                                      const std::string& head)>;

    int port() const { return listener_.port(); }
    // "host/path" (the host as the request names it, without a port)
    void On(const std::string& hostAndPath, Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[hostAndPath] = std::move(answer);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // When each of requests() came.
    std::vector<std::chrono::steady_clock::time_point> requestTimes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

    static void Send(int fd, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    static std::string Head(int status, const std::string& type, std::size_t length,
                            const std::string& extra = "") {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra +
               "Connection: close\r\n\r\n";
    }
    static Answer Page(int status, const std::string& body,
                       const std::string& type = "text/html; charset=utf-8",
                       const std::string& extra = "") {
        return [=](int fd, const std::string&, const std::string&, const std::string&) {
            Send(fd, Head(status, type, body.size(), extra) + body);
        };
    }
    static Answer Redirect(const std::string& to) {
        return Page(302, "", "text/html", "Location: " + to + "\r\n");
    }
    // The connection dropped at once with a reset, no answer.
    static Answer Reset() {
        return [](int fd, const std::string&, const std::string&, const std::string&) {
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        };
    }
    // The body in `pieces` pieces, `gap` apart.
    static Answer Trickle(const std::string& body, int pieces, std::chrono::milliseconds gap) {
        return [=](int fd, const std::string&, const std::string&, const std::string&) {
            Send(fd, Head(200, "text/html; charset=utf-8", body.size()));
            const std::size_t step = (body.size() + pieces - 1) / pieces;
            for (std::size_t at = 0; at < body.size(); at += step) {
                std::this_thread::sleep_for(gap);
                Send(fd, body.substr(at, step));
            }
        };
    }

    // The head and a first piece of the body, then nothing more until the
    // client goes away.
    static Answer Stall(const std::string& body) {
        return [=](int fd, const std::string&, const std::string&, const std::string&) {
            Send(fd, Head(200, "text/html; charset=utf-8", body.size()) +
                         body.substr(0, body.size() / 2));
            char buf[512];
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
        };
    }
    // The answer for every "host/path" that On() gave none (else a 404).
    void OnAnyOther(Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        other_ = std::move(answer);
    }
    // Holds the connection, answering nothing, until the client gives up
    // (at most `most`).
    static void Silence(int fd, std::chrono::milliseconds most = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + most;
        char buf[512];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 100) > 0 && ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) ||
                                           ::recv(fd, buf, sizeof buf, 0) <= 0))
                return;
        }
    }
    // A HEAD request is never answered; the others as `get` answers them.
    static Answer NoAnswerToHead(Answer get) {
        return
            [=](int fd, const std::string& host, const std::string& path, const std::string& head) {
                if (head.rfind("HEAD ", 0) == 0) return Silence(fd);
                get(fd, host, path, head);
            };
    }
    // The whole body one byte each `gap`, until the client gives up.
    static Answer Drip(const std::string& body, std::chrono::milliseconds gap) {
        return [=](int fd, const std::string&, const std::string&, const std::string&) {
            Send(fd, Head(200, "text/plain", body.size()));
            for (char c : body) {
                std::this_thread::sleep_for(gap);
                if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
            }
        };
    }

  private:
    void Serve(int fd) {
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        const auto [host, path] = RequestTarget(head);
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(host + path);
            times_.push_back(std::chrono::steady_clock::now());
            if (auto it = answers_.find(host + path); it != answers_.end())
                answer = it->second;
            else
                answer = other_;
        }
        if (answer)
            answer(fd, host, path, head);
        else
            Send(fd, Head(404, "text/plain", 9) + "not found");
        ::close(fd);
    }

    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    Answer other_;
    std::vector<std::string> requests_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    LoopbackListener listener_{[this](int fd) { Serve(fd); }};
};

}  // namespace vorlan::test
