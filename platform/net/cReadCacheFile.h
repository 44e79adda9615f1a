// Reads web resources (one read of at most 65536 bytes) and searches the URL
// cache for a site's applet class files.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/Connections.h"
#include "platform/store/UrlCache.h"

namespace vorlan {

class cReadCacheFile {
  public:
    static constexpr std::size_t kReadSize = 65536;
    static constexpr long kTimeoutSeconds = 30;
    // The name its requests give as their user agent.
    static constexpr const char* kAgent = "microsoft Internet Explorer";

    // proxy: the program's proxy setting, empty for a direct connection.
    // connections: kept open for the other reads of the run; without them
    // each read opens its own.
    cReadCacheFile(const UrlCache* cache, std::string proxy,
                   std::shared_ptr<Connections> connections = nullptr);

    // Raised with "Error reading from cache." when the enumeration fails
    // (not when there is no cache at all: that lists nothing).
    std::function<void(const std::string&)> CacheReadError;

    // The bytes read, one character each; empty when nothing could be read.
    std::string ReadCacheFile(const std::string& URL);
    // Replaces fname whole with the bytes read. A fetch that fails, answers
    // with an HTTP error or yields nothing writes nothing: an empty file would
    // never be fetched again.
    void WriteURLToFile(const std::string& URL, const std::string& fname);
    // The whole body of an http or https address (at most kWholeLimit
    // bytes); nothing when the read fails, answers an HTTP error or is empty.
    // contentType, when given, receives the type the server named ("" for none);
    // head the final response's status line and header lines as they came.
    std::optional<std::string> ReadWholeURL(const std::string& URL,
                                            std::string* contentType = nullptr,
                                            std::string* head = nullptr);
    // The status of a request for URL made only if it changed since the
    // time given (seconds since 1970): 304 when it did not, 0 when no
    // answer came. told, when given: what the answer said a copy can be
    // compared by.
    struct Validators {
        std::int64_t modified = -1;  // Last-Modified, seconds since 1970; -1: none
        bool tag = false;            // an ETag
    };
    long ChangedSince(const std::string& URL, std::int64_t since, Validators* told = nullptr);
    // The status of a HEAD request for URL, redirects followed; 0 when no
    // answer came.
    long HeadStatus(const std::string& URL);

    // For requests that must not hold anything up: given up after timeout,
    // or within about a second of *stop turning true. Safe to call from
    // several threads at once.
    struct Limits {
        std::chrono::milliseconds timeout{10000};
        const std::atomic<bool>* stop = nullptr;
    };
    long HeadStatus(const std::string& URL, const Limits& limits);
    // A GET of URL, redirects followed, keeping at most `most` bytes of the
    // body (a longer one is cut there, which is no failure). failure says
    // why no whole answer came, empty when one did.
    struct Answer {
        long status = 0;
        std::string body;
        std::string failure;
        bool tooManyRedirects = false;
    };
    Answer ReadFirst(const std::string& URL, std::size_t most, const Limits& limits);
    static constexpr std::size_t kWholeLimit = 32u << 20;
    // Cached source addresses holding URL and "class" but no "@", each + ",".
    std::string GetCacheURLAppletNames(const std::string& URL);

  private:
    struct Fetched {
        bool ok = false;
        long status = 0;
        std::string bytes;
        std::string contentType;
        std::string head;
    };
    Fetched Fetch(const std::string& URL, std::size_t limit = kReadSize);

    const UrlCache* cache_;
    std::string proxy_;
    std::shared_ptr<Connections> connections_;
};

}  // namespace vorlan
