#include "platform/net/ResourceRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/files/Module1.h"
#include "platform/files/TextPieces.h"
#include "platform/net/cReadCacheFile.h"

namespace vorlan {

namespace {

constexpr std::size_t kMostHead = std::size_t{64} << 10;
constexpr std::size_t kMostKeptAnswer = std::size_t{16} << 20;
constexpr int kPollMs = 200;
constexpr int kDrainPolls = 25;        // 5 s without a byte
constexpr std::size_t kMostIdle = 16;  // connections to the proxy kept open

bool SendAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The value of a header (name lower case) in a head, "" when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
    const std::string lower = ToLowerAscii(head);
    const std::size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    std::size_t from = at + 3 + name.size();
    while (from < head.size() && (head[from] == ' ' || head[from] == '\t')) ++from;
    std::size_t to = head.find("\r\n", from);
    if (to == std::string::npos) to = head.size();
    while (to > from && (head[to - 1] == ' ' || head[to - 1] == '\t')) --to;
    return head.substr(from, to - from);
}

bool HasHeader(const std::string& head, const std::string& name) {
    return ToLowerAscii(head).find("\r\n" + name + ":") != std::string::npos;
}

// The head (ending with its blank line) with the connection closed after
// one answer: each request on a connection of its own.
std::string ClosingHead(const std::string& head) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        const std::string line = head.substr(at, end - at);
        const std::string lower = ToLowerAscii(line);
        at = end + 2;
        if (lower.rfind("connection:", 0) == 0 || lower.rfind("proxy-connection:", 0) == 0 ||
            lower.rfind("keep-alive:", 0) == 0)
            continue;
        out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

// The head (ending with its blank line) without the headers of one hop:
// the connection to the proxy stays open for the next request.
std::string KeepingHead(const std::string& head) {
    std::string closing = ClosingHead(head);
    return closing.substr(0, closing.size() - std::string("Connection: close\r\n\r\n").size()) +
           "\r\n";
}

// Where an answer's body ends, told from its head, so that the connection
// it came on can carry the next request.
class Framing {
  public:
    // head: status line and headers; headRequest: the answer to a HEAD.
    Framing(const std::string& head, bool headRequest) {
        const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
        reusable_ =
            ToLowerAscii(HeaderValue(head, "connection")).find("close") == std::string::npos &&
            head.compare(0, 8, "HTTP/1.1") == 0;
        if (headRequest || status == 204 || status == 304 || (status >= 100 && status < 200)) {
            left_ = 0;
            known_ = status >= 200 || headRequest;
        } else if (ToLowerAscii(HeaderValue(head, "transfer-encoding")).find("chunked") !=
                   std::string::npos) {
            chunked_ = known_ = true;
        } else if (const std::string cl = HeaderValue(head, "content-length");
                   !cl.empty() && cl.find_first_not_of("0123456789") == std::string::npos &&
                   cl.size() < 16) {
            left_ = std::stoull(cl);
            known_ = true;
        }
        if (!known_) reusable_ = false;  // it ends with its connection
    }
    bool known() const { return known_; }
    bool reusable() const { return reusable_; }
    bool overrun() const { return overrun_; }  // bytes came after the end
    bool done() const { return known_ && !chunked_ ? left_ == 0 : done_; }
    // Takes body bytes; false once bytes come after the end.
    bool Feed(const char* data, std::size_t size) {
        if (!known_) return true;  // it ends with its connection
        for (std::size_t i = 0; i < size; ++i) {
            if (done()) {
                overrun_ = true;
                return reusable_ = false;
            }
            if (!chunked_) {
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - i));
                left_ -= take;
                i += take - 1;
                continue;
            }
            const char c = data[i];
            switch (state_) {
                case State::kSize:
                    if (c == '\n') {
                        left_ = std::strtoull(line_.c_str(), nullptr, 16);
                        line_.clear();
                        state_ = left_ == 0 ? State::kTrailer : State::kData;
                    } else if (line_.size() < 64) {
                        line_ += c;
                    }
                    break;
                case State::kData:
                    if (--left_ == 0) state_ = State::kDataEnd;
                    break;
                case State::kDataEnd:
                    if (c == '\n') state_ = State::kSize;
                    break;
                case State::kTrailer:
                    if (c == '\n') {
                        if (line_.empty() || line_ == "\r") done_ = true;
                        line_.clear();
                    } else if (line_.size() < 1024) {
                        line_ += c;
                    }
                    break;
            }
        }
        return true;
    }

  private:
    enum class State { kSize, kData, kDataEnd, kTrailer };
    bool known_ = false, chunked_ = false, reusable_ = false, done_ = false, overrun_ = false;
    std::uint64_t left_ = 0;
    State state_ = State::kSize;
    std::string line_;
};

// Closes fd so that its peer sees the connection reset, as the far end did.
void ResetAndClose(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

}  // namespace

ResourceRelay::ResourceRelay(std::string upstreamHost, int upstreamPort, std::string keptFolder,
                             std::size_t keepAtMost)
    : upstreamHost_(std::move(upstreamHost)),
      upstreamPort_(upstreamPort),
      keptFolder_(std::move(keptFolder)),
      keepAtMost_(keepAtMost) {
    if (!keptFolder_.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(keptFolder_, ec);
        if (ec) keptFolder_.clear();  // kept for this run only
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 128) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listen_);
        listen_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Accept(); });
}

ResourceRelay::~ResourceRelay() {
    stop_ = true;
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (listen_ >= 0) {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
    }
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : connections_) t.join();
    for (const int fd : idle_) ::close(fd);
    for (const int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void ResourceRelay::Accept() {
    std::vector<std::shared_ptr<std::atomic<bool>>> ended;
    while (!stop_) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (stop_) break;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // the threads of answers given are joined as new ones come
        for (std::size_t k = 0; k < connections_.size();) {
            if (*ended[k]) {
                connections_[k].join();
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(k));
                ended.erase(ended.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        ended.push_back(done);
        connections_.emplace_back([this, fd, done] {
            Serve(fd);
            *done = true;
        });
    }
}

bool ResourceRelay::Keepable(const std::string& answerHead) {
    const std::size_t sp = answerHead.find(' ');
    if (sp == std::string::npos || answerHead.compare(sp + 1, 4, "200 ") != 0) return false;
    const std::string type = ToLowerAscii(HeaderValue(answerHead, "content-type"));
    // a page is archived once; what pages share is kept
    if (type.rfind("text/html", 0) == 0 || type.rfind("application/xhtml", 0) == 0) return false;
    if (HasHeader(answerHead, "set-cookie")) return false;
    // one that differs by more than the encoding asked for is no one answer
    for (const std::string& v : SplitAt(ToLowerAscii(HeaderValue(answerHead, "vary")), ",")) {
        const std::string name = vorlan::Trim(v, " \t");
        if (!name.empty() && name != "accept-encoding") return false;
    }
    if (ToLowerAscii(HeaderValue(answerHead, "cache-control")).find("no-store") !=
        std::string::npos)
        return false;
    return !HeaderValue(answerHead, "content-length").empty() &&
           !HasHeader(answerHead, "transfer-encoding");
}

int ResourceRelay::ConnectUpstream() const {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(upstreamHost_.c_str(), std::to_string(upstreamPort_).c_str(), &hints,
                      &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

void ResourceRelay::Serve(int client) {
    std::string in;
    char buf[16384];
    for (;;) {
        std::size_t end;
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            if (stop_ || in.size() > kMostHead) return (void)::close(client);
            // a connection kept open waits for its next request until the
            // client closes it or the relay ends
            pollfd p[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, wake_[0] >= 0 ? 2 : 1, kPollMs) <= 0) continue;
            if (p[1].revents) return (void)::close(client);
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) return (void)::close(client);
            in.append(buf, static_cast<std::size_t>(n));
        }
        if (!ServeOne(client, in, end)) return;
    }
}

bool ResourceRelay::ServeOne(int client, std::string& in, std::size_t end) {
    const std::string head = in.substr(0, end + 4);
    const std::string rest = in.substr(end + 4);
    in.clear();
    const std::size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
    const std::string method = head.substr(0, sp);
    const std::string url = sp2 == std::string::npos ? "" : head.substr(sp + 1, sp2 - sp - 1);
    if (method == "CONNECT") {
        Tunnel(client, head + rest);
        return false;
    }
    // what only the proxy or the server can answer goes on as it came
    bool plain = method == "GET" && url.rfind("http://", 0) == 0 && rest.empty();
    for (const char* h :
         {"if-modified-since", "if-none-match", "if-range", "range", "authorization",
          "proxy-authorization", "cookie", "content-length", "transfer-encoding"})
        if (HasHeader(head, h)) plain = false;
    const std::string pragma =
        ToLowerAscii(HeaderValue(head, "cache-control") + " " + HeaderValue(head, "pragma"));
    if (pragma.find("no-cache") != std::string::npos ||
        pragma.find("no-store") != std::string::npos)
        plain = false;
    // a request without a body may leave its connection to the next one
    const bool bodiless = (method == "GET" || method == "HEAD") && rest.empty() &&
                          !HasHeader(head, "content-length") &&
                          !HasHeader(head, "transfer-encoding");
    // the client's own connection too, when it asks for that as the engine
    // does (a client that reads to the end of the connection does not). The
    // program's own reads, which record each answer's head as it came, keep
    // a connection each as before.
    const std::size_t line = head.find("\r\n");
    const std::string hop =
        ToLowerAscii(HeaderValue(head, "connection") + "," + HeaderValue(head, "proxy-connection"));
    const bool keepClient = bodiless && line != std::string::npos && line >= 8 &&
                            head.compare(line - 8, 8, "HTTP/1.1") == 0 &&
                            hop.find("keep-alive") != std::string::npos &&
                            hop.find("close") == std::string::npos &&
                            HeaderValue(head, "user-agent") != cReadCacheFile::kAgent;
    std::string earlier;
    // an answer is kept for requests that take its encoding: the engine
    // takes compressed answers, a read of the rewriter's plain ones
    const std::string key = url + "\t" + ToLowerAscii(HeaderValue(head, "accept-encoding"));
    if (plain && AnswerFromKept(client, key, &earlier, keepClient)) return keepClient;
    std::string request = bodiless ? KeepingHead(head) : ClosingHead(head);
    if (!earlier.empty()) {
        // asked whether it changed since then
        const std::string kept = earlier.substr(0, earlier.find("\r\n\r\n") + 2);
        std::string ask;
        if (const std::string lm = HeaderValue(kept, "last-modified"); !lm.empty())
            ask += "If-Modified-Since: " + lm + "\r\n";
        if (const std::string tag = HeaderValue(kept, "etag"); !tag.empty())
            ask += "If-None-Match: " + tag + "\r\n";
        if (ask.empty())
            earlier.clear();
        else
            request.insert(request.size() - 2, ask);
    }
    return Relay(client, request + rest, plain ? key : std::string(), plain, earlier,
                 bodiless ? (method == "HEAD" ? 2 : 1) : 0, keepClient);
}

std::string ResourceRelay::KeptFile(const std::string& key) const {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    static const char* hex = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 16; ++i) name += hex[(h >> (60 - 4 * i)) & 15];
    return keptFolder_ + name;
}

void ResourceRelay::Trim(const std::string& keptFolder, std::uintmax_t most) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(keptFolder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        total += e.file_size(ec);
        files.emplace_back(e.last_write_time(ec), e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
        if (total <= most) break;
        const std::uintmax_t size = fs::file_size(path, ec);
        if (fs::remove(path, ec)) total -= std::min(total, size);
    }
}

bool ResourceRelay::AnswerFromKept(int client, const std::string& key, std::string* earlier,
                                   bool keepClient) {
    std::string answer;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // the fetch under way may bring what this one needs
        while (underWay_.count(key) && !stop_) fetched_.wait_for(lock, std::chrono::seconds(1));
        const auto it = kept_.find(key);
        if (it == kept_.end()) {
            underWay_.insert(key);  // this one fetches it for the others
            if (!keptFolder_.empty()) {
                // what an earlier run kept: its first line names its address
                std::string file;
                try {
                    CaseResolver asNamed = CaseResolver::AsNamed();
                    ReadTextFile(KeptFile(key), file, asNamed);
                } catch (const FileError&) {
                    file.clear();
                }
                if (file.size() > key.size() && file.compare(0, key.size(), key) == 0 &&
                    file[key.size()] == '\n')
                    *earlier = file.substr(key.size() + 1);
            }
            return false;
        }
        answer = it->second;
    }
    ++fromKept_;
    if (keepClient) {  // kept whole, with its length: the connection goes on
        const std::size_t end = answer.find("\r\n\r\n");
        const std::string head = KeepingHead(answer.substr(0, end + 4));
        // a client gone meanwhile is seen at the wait for its next request
        if (SendAll(client, head.data(), head.size()))
            SendAll(client, answer.data() + end + 4, answer.size() - end - 4);
        return true;
    }
    SendAll(client, answer.data(), answer.size());
    ::shutdown(client, SHUT_WR);
    ::close(client);
    return true;
}

bool ResourceRelay::Relay(int client, const std::string& request, const std::string& key, bool keep,
                          const std::string& earlier, int reuse, bool keepClient) {
    // store: the answer is new, for later runs too
    auto settle = [&](const std::string* answer, bool store = true) {
        if (!keep) return;
        if (answer && store && !keptFolder_.empty()) {
            try {
                CaseResolver asNamed = CaseResolver::AsNamed();
                WriteTextFile(KeptFile(key), key + "\n" + *answer, asNamed);
            } catch (const FileError&) {
                // kept for this run only
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (answer && keptBytes_ + answer->size() <= keepAtMost_) {
            kept_[key] = *answer;
            keptBytes_ += answer->size();
        }
        underWay_.erase(key);
        fetched_.notify_all();
    };
    bool pooled = false;
    int up = reuse ? TakeIdle() : -1;
    if (up >= 0)
        pooled = true;
    else
        up = ConnectUpstream();
    if (up < 0) {
        settle(nullptr);
        ResetAndClose(client);  // as a proxy that cannot be reached
        return false;
    }
    bool failed = !SendAll(up, request.data(), request.size());
    if (failed && pooled) {  // it had been closed meanwhile: once more on a new one
        ::close(up);
        pooled = false;
        up = ConnectUpstream();
        failed = up < 0 || !SendAll(up, request.data(), request.size());
    }
    std::optional<Framing> framing;
    std::string answer;  // as sent back, while it may still be kept
    bool headDone = false, keeping = keep, cut = false;
    bool clientKept = false;  // the client's connection stays open after the answer
    // a client gone once it has what it asked for leaves the rest to be
    // read for the others, for a while
    bool clientGone = false;
    int idlePolls = 0;
    // the connection goes back for the next request before the client has
    // the last of the answer: the client may send that request at once
    auto giveBackIfWhole = [&] {
        if (up < 0 || !framing || !framing->known() || !framing->done()) return false;
        if (framing->reusable() && !stop_) {
            GiveBackIdle(up);
            up = -1;
        }
        return true;
    };
    char buf[65536];
    while (!failed && !stop_) {
        pollfd p[2] = {{up, POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(p, clientGone ? 1 : 2, kPollMs) <= 0) {
            if (clientGone && ++idlePolls > kDrainPolls) {
                cut = true;
                break;
            }
            continue;
        }
        idlePolls = 0;
        if (!clientGone && p[1].revents) {  // the client's end: more of its request, or gone
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0 || !SendAll(up, buf, static_cast<std::size_t>(n))) {
                if (!(keeping && headDone)) {
                    cut = true;
                    break;
                }
                clientGone = true;
            }
        }
        if (!p[0].revents) continue;
        const ssize_t n = ::recv(up, buf, sizeof buf, 0);
        if (n <= 0 && pooled && !headDone && answer.empty()) {
            // a kept connection the proxy had closed: once more on a new one
            ::close(up);
            pooled = false;
            up = ConnectUpstream();
            if (up < 0 || !SendAll(up, request.data(), request.size())) {
                failed = true;
                break;
            }
            continue;
        }
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;  // the whole answer
        std::string piece(buf, static_cast<std::size_t>(n));
        const bool wasHeadDone = headDone;
        if (!headDone) {
            answer += piece;
            const std::size_t end = answer.find("\r\n\r\n");
            if (end == std::string::npos && answer.size() <= kMostHead) continue;
            headDone = true;
            std::string head = answer.substr(0, end == std::string::npos ? 0 : end + 4);
            const std::string body = answer.substr(head.size());
            if (reuse && !head.empty()) {
                framing.emplace(head, reuse == 2);
                framing->Feed(body.data(), body.size());
            }
            // the client's connection goes on when the answer tells where it ends
            clientKept = keepClient && !head.empty() && framing && framing->known();
            std::string sent = head;
            if (!head.empty()) {
                keeping = keeping && Keepable(head);
                sent = clientKept ? KeepingHead(head) : ClosingHead(head);
                head = ClosingHead(head);  // as it is kept
            } else {
                keeping = false;
            }
            if (!earlier.empty() && head.size() > 12 && head.compare(9, 4, "304 ") == 0) {
                // not changed since the earlier run kept it: that answer serves
                ++fromKept_;
                std::error_code ec;
                std::filesystem::last_write_time(KeptFile(key),
                                                 std::filesystem::file_time_type::clock::now(), ec);
                giveBackIfWhole();
                SendAll(client, earlier.data(), earlier.size());
                clientKept = false;  // its head closes the connection
                settle(&earlier, false);
                keep = false;
                keeping = false;
                answer.clear();
                break;
            }
            answer = head + body;
            piece = sent + body;
            if (!keeping) {
                answer.clear();
                if (keep) {  // nobody waits for what will not be kept
                    settle(nullptr);
                    keep = false;
                }
            }
        } else if (keeping) {
            answer += piece;
            if (answer.size() > kMostKeptAnswer) {
                keeping = false;
                std::string().swap(answer);
            }
        }
        if (clientGone && !keeping) {  // read for nobody any more
            cut = true;
            break;
        }
        if (wasHeadDone && framing) framing->Feed(piece.data(), piece.size());
        const bool whole = giveBackIfWhole();
        if (!clientGone && !SendAll(client, piece.data(), piece.size())) {
            if (!keeping) {
                cut = true;
                break;
            }
            clientGone = true;
        }
        if (whole) break;
    }
    if (!headDone && !answer.empty() && !failed && !cut)
        SendAll(client, answer.data(), answer.size());  // a short answer without a head end
    if (up >= 0) ::close(up);                           // not given back whole
    if (keeping && headDone && !failed && !cut && !stop_) {
        // whole only when the body is as long as the head says
        const std::size_t end = answer.find("\r\n\r\n");
        const std::string length = HeaderValue(answer.substr(0, end + 2), "content-length");
        const bool whole = !length.empty() &&
                           length.find_first_not_of("0123456789") == std::string::npos &&
                           std::to_string(answer.size() - end - 4) == length;
        settle(whole ? &answer : nullptr);
    } else {
        settle(nullptr);
    }
    const bool kept = clientKept && headDone && !failed && !cut && !clientGone && !stop_ &&
                      framing->done() && !framing->overrun();
    if (failed)
        ResetAndClose(client);
    else if (!kept)
        ::close(client);
    return kept;
}

int ResourceRelay::TakeIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!idle_.empty()) {
        const int fd = idle_.back();
        idle_.pop_back();
        // readable while idle: closed by the proxy, or something unasked for
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) return fd;
        ::close(fd);
    }
    return -1;
}

void ResourceRelay::GiveBackIdle(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() >= kMostIdle) {
        ::close(fd);
        return;
    }
    idle_.push_back(fd);
}

void ResourceRelay::Tunnel(int client, const std::string& request) {
    const int up = ConnectUpstream();
    if (up < 0) {
        ResetAndClose(client);
        return;
    }
    bool open = SendAll(up, request.data(), request.size());
    char buf[65536];
    while (open && !stop_) {
        pollfd p[2] = {{up, POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0) continue;
        for (int k = 0; k < 2 && open; ++k) {
            if (!p[k].revents) continue;
            const int from = k == 0 ? up : client, to = k == 0 ? client : up;
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            open = n > 0 && SendAll(to, buf, static_cast<std::size_t>(n));
        }
    }
    ::close(up);
    ::close(client);
}

}  // namespace vorlan
