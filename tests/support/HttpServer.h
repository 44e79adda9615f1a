// A web server on 127.0.0.1 and a free port, serving in its own thread.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace vorlan::test {

class HttpServer {
  public:
    HttpServer() {
        int listening = -1;
        server_.set_socket_options([&listening](socket_t sock) {
            httplib::default_socket_options(sock);
            listening = sock;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // the library leaves room for 5 connections waiting to be taken:
        // the next is dropped and tried again a second later
        if (listening >= 0) ::listen(listening, SOMAXCONN);
        server_.set_socket_options(httplib::default_socket_options);  // `listening` goes
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~HttpServer() {
        server_.stop();
        thread_.join();
    }
    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace vorlan::test
