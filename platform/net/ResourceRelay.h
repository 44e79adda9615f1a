// A proxy on 127.0.0.1 between the workers of one crawl and the crawl's own
// proxy, so that a file that many pages share crosses the network once in
// the crawl instead of once for each worker. Each request goes on to the
// proxy as it came and its answer comes back byte for byte, failures and
// all, but for the headers of one hop: a request without a body whose
// answer tells where it ends leaves its connection to the proxy open for the
// next one, and its connection to the relay too when the client asks for
// that (the engine does; the program's own reads keep one each); a whole 200
// answer to a plain GET of anything but a page is kept, and the next plain
// GET of that address gets the kept bytes. A request asking whether
// something changed, one with a body or credentials, and HTTPS tunnels
// always go on to the proxy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vorlan {

class ResourceRelay {
  public:
    // upstream: the proxy that every request goes on to. keptFolder (ending
    // with the separator), when given, holds what was kept for later runs:
    // there, a kept answer is given again once the server has said, to a
    // conditional request, that it did not change.
    explicit ResourceRelay(std::string upstreamHost, int upstreamPort, std::string keptFolder = "",
                           std::size_t keepAtMost = std::size_t{256} << 20);
    // Waits for the requests under way.
    ~ResourceRelay();
    ResourceRelay(const ResourceRelay&) = delete;
    ResourceRelay& operator=(const ResourceRelay&) = delete;

    // The port it listens on, 0 when it could not start.
    int port() const { return port_; }
    // Answers given from what was kept.
    long answeredFromKept() const { return fromKept_; }

    // Removes the oldest files of a kept folder until it holds at most
    // `most` bytes.
    static void Trim(const std::string& keptFolder, std::uintmax_t most);

    // Whether the head of an answer (status line and headers, lower-cased
    // names) may be kept for the next request of its address.
    static bool Keepable(const std::string& answerHead);

  private:
    void Accept();
    void Serve(int client);
    // One request of the client's, its head read; in: what was read of
    // the connection, from the head on. True when the connection may carry
    // the next request.
    bool ServeOne(int client, std::string& in, std::size_t headEnd);
    // Sends the kept answer for key (the address and the encodings the
    // request takes) when there is one, after any fetch of it under way
    // has ended, leaving the connection open when keepClient; false when
    // the request must go on.
    // earlier: set to what an earlier run kept, to be asked about.
    bool AnswerFromKept(int client, const std::string& key, std::string* earlier, bool keepClient);
    // earlier: given instead of the answer when that says "not modified".
    // reuse: 1 for a GET, 2 for a HEAD without a body, which may go on a
    // connection kept open; 0 for a request on a connection of its own.
    // keepClient: the client's connection may stay open after the answer.
    // True when it does.
    bool Relay(int client, const std::string& request, const std::string& key, bool keep,
               const std::string& earlier, int reuse, bool keepClient);
    int TakeIdle();
    void GiveBackIdle(int fd);
    std::string KeptFile(const std::string& key) const;
    void Tunnel(int client, const std::string& request);
    int ConnectUpstream() const;

    std::string upstreamHost_;
    int upstreamPort_;
    std::string keptFolder_;
    std::size_t keepAtMost_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> fromKept_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable fetched_;
    std::map<std::string, std::string> kept_;  // key -> the whole answer
    std::size_t keptBytes_ = 0;
    std::set<std::string> underWay_;  // addresses being fetched to be kept
    std::vector<std::thread> connections_;
    std::vector<int> idle_;   // connections to the proxy free for a request
    int wake_[2] = {-1, -1};  // readable once the relay ends: clients waiting for a request leave
};

}  // namespace vorlan
