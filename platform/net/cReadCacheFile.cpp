/*
 * Runs HTTP transfers through libcurl's easy interface and picks class-file addresses out of the
 * URL cache. Each network call builds a handle with Request or LimitedRequest, attaches callbacks
 * or switches to HEAD, performs the transfer, reads what it needs from the handle and then frees
 * it. Body bytes pass through OnData into a size-capped Sink, and a transfer stopped by that cap
 * counts as success. An HTTP error status is not a transfer failure here, so callers that care
 * must test the status themselves.
 */
#include "platform/net/cReadCacheFile.h"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "platform/files/Module1.h"

namespace vorlan {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The string behind out must outlive the transfer and start no longer than limit. cut tells a
// deliberate stop at the limit from a real write failure.
struct Sink {
    std::string* out;
    std::size_t limit;
    bool cut = false;
};

// Takes what fits in the one read buffer and stops the transfer there.
std::size_t OnData(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t len = size * n;
    // Cannot wrap below zero, because no append here takes out past limit. With a limit of 65536
    // and 60000 bytes held, room is 5536: an 8000-byte chunk is cut to 5536, while one of exactly
    // 5536 is taken whole and leaves cut false.
    std::size_t room = sink->limit - sink->out->size();
    if (len <= room) {
        sink->out->append(data, len);
        return len;
    }
    sink->out->append(data, room);
    sink->cut = true;
    // Returning less than len makes libcurl end the transfer with CURLE_WRITE_ERROR, which callers
    // accept when cut is set.
    return 0;
}

// The head of the last response (after redirects, a proxy's own answer,
// an interim 100): each status line starts it anew; the blank line ends it.
std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* head = static_cast<std::string*>(user);
    const std::size_t len = size * n;
    const std::string_view line(data, len);
    if (line.rfind("HTTP/", 0) == 0) head->clear();
    if (line != "\r\n" && line != "\n" && head->size() < 65536) head->append(data, len);
    // Lines that are not kept are still reported as consumed, since any other count would abort
    // the transfer.
    return len;
}

// A request for URL through proxy (an empty one turns off any proxy the
// environment names): web addresses only, redirects followed, a time limit.
// share: the run's connections, or null.
CURL* Request(const std::string& URL, const std::string& proxy, long timeoutSeconds,
              const std::shared_ptr<Connections>& share) {
    // The caller owns the returned handle and must clean it up; null means none could be made.
    // libcurl copies the string options, so URL and proxy need not outlive this call.
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    if (share && share->handle()) curl_easy_setopt(curl, CURLOPT_SHARE, share->handle());
    curl_easy_setopt(curl, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for timeouts, which are process-wide and would disturb
    // other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    return curl;
}

// Cuts a transfer short once its stop flag turns true.
int OnProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK.
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

CURL* LimitedRequest(const std::string& URL, const std::string& proxy,
                     const cReadCacheFile::Limits& limits,
                     const std::shared_ptr<Connections>& share) {
    CURL* curl = Request(URL, proxy, cReadCacheFile::kTimeoutSeconds, share);
    if (!curl) return nullptr;
    // Replaces the whole-second limit set by Request, as the later of the two options wins. The
    // floor of 1 matters because libcurl reads 0 as no time limit at all.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, limits.timeout.count())));
    if (limits.stop) {
        // libcurl leaves the progress callback uncalled unless NOPROGRESS is turned off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.stop));
    }
    return curl;
}

std::string Why(CURLcode rc, const cReadCacheFile::Limits& limits) {
    // Rounds up to whole seconds, so 1500 ms reads as 2 s and 1 ms as 1 s, not 0.
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return "no whole answer in " + std::to_string((limits.timeout.count() + 999) / 1000) + " s";
    return curl_easy_strerror(rc);
}

}  // namespace

// The cache is held as a plain pointer and not owned, so it must outlive this object; null is
// allowed.
cReadCacheFile::cReadCacheFile(const UrlCache* cache, std::string proxy,
                               std::shared_ptr<Connections> connections)
    : cache_(cache), proxy_(std::move(proxy)), connections_(std::move(connections)) {
    // A function-local static is initialized once, even with several threads constructing, and so
    // before any member can create a handle.
    static CurlGlobal global;
}

cReadCacheFile::Fetched cReadCacheFile::Fetch(const std::string& URL, std::size_t limit) {
    Fetched f;
    Yield();
    CURL* curl = Request(URL, proxy_, kTimeoutSeconds, connections_);
    if (!curl) return f;
    Sink sink{&f.bytes, limit};
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f.head);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
    const char* type = nullptr;
    // The type string belongs to the handle, so it has to be copied before the cleanup below.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        f.contentType = type;
    curl_easy_cleanup(curl);
    // A 404 with a complete body still gives ok, with status 404. A connection lost midway does
    // not, and its partial bytes are dropped.
    f.ok = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.cut);
    if (!f.ok) f.bytes.clear();
    return f;
}

std::string cReadCacheFile::ReadCacheFile(const std::string& URL) {
    return Fetch(URL).bytes;
}

void cReadCacheFile::WriteURLToFile(const std::string& URL, const std::string& fname) {
    // Uses the default limit, so at most kReadSize bytes reach the file.
    Fetched f = Fetch(URL);
    if (!f.ok || f.status >= 400 || f.bytes.empty()) return;
    WriteFileBytes(fname, Bytes(f.bytes.begin(), f.bytes.end()));
}

long cReadCacheFile::ChangedSince(const std::string& URL, std::int64_t since, Validators* told) {
    CURL* curl = Request(URL, proxy_, kTimeoutSeconds, connections_);
    if (!curl) return 0;
    std::string body;
    // The body is only a place for the transfer to go. A changed 100000-byte resource is stopped
    // at 65536 bytes and its 200 is still returned.
    Sink sink{&body, kReadSize};
    curl_easy_setopt(curl, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
    curl_easy_setopt(curl, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(since));
    // Without this option libcurl does not collect the modification time and the query below
    // yields -1.
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (told) {
        curl_off_t modified = -1;
        curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &modified);
        told->modified = static_cast<std::int64_t>(modified);
        // of the last answer, after any redirect
        curl_header* tag = nullptr;
        told->tag = curl_easy_header(curl, "ETag", 0, CURLH_HEADER, -1, &tag) == CURLHE_OK;
    }
    curl_easy_cleanup(curl);
    return rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.cut) ? status : 0;
}

namespace {

// The status of a HEAD request made with the request set up; 0 when none came.
long HeadOf(CURL* curl) {
    // Takes over the handle and frees it, so callers can pass a fresh request straight in, null
    // included.
    if (!curl) return 0;
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? status : 0;
}

}  // namespace

long cReadCacheFile::HeadStatus(const std::string& URL) {
    return HeadOf(Request(URL, proxy_, kTimeoutSeconds, connections_));
}

long cReadCacheFile::HeadStatus(const std::string& URL, const Limits& limits) {
    return HeadOf(LimitedRequest(URL, proxy_, limits, connections_));
}

cReadCacheFile::Answer cReadCacheFile::ReadFirst(const std::string& URL, std::size_t most,
                                                 const Limits& limits) {
    Answer a;
    CURL* curl = LimitedRequest(URL, proxy_, limits, connections_);
    if (!curl) {
        a.failure = "no request could be made";
        return a;
    }
    Sink sink{&a.body, most};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    curl_easy_cleanup(curl);
    // status may already be set when the transfer then fails, for example 200 followed by a
    // timeout, so failure is what tells a whole answer from a broken one.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.cut)) {
        a.failure = Why(rc, limits);
        a.tooManyRedirects = rc == CURLE_TOO_MANY_REDIRECTS;
        a.body.clear();
    }
    return a;
}

std::optional<std::string> cReadCacheFile::ReadWholeURL(const std::string& URL,
                                                        std::string* contentType,
                                                        std::string* head) {
    Fetched f = Fetch(URL, kWholeLimit);
    // a body cut at the limit is no whole resource
    if (!f.ok || f.status >= 400 || f.bytes.empty() || f.bytes.size() >= kWholeLimit) return {};
    // The outputs are written only after the checks pass; when nothing is returned, the caller's
    // strings stay as they were.
    if (contentType) *contentType = std::move(f.contentType);
    if (head) *head = std::move(f.head);
    return std::move(f.bytes);
}

std::string cReadCacheFile::GetCacheURLAppletNames(const std::string& URL) {
    std::string result;
    if (!cache_) return result;  // no cache to search: nothing cached, no failure
    try {
        cache_->Enumerate([&](const CacheEntry& e) {
            if (!(e.entryType & NORMAL_CACHE_ENTRY)) return;
            const std::string& u = e.sourceUrl;
            // Both searches are case-sensitive and match anywhere in the address. For URL "site",
            // "site/Clock.class" adds "site/Clock.class,", so a nonempty result ends with a comma.
            if (u.find(URL) != std::string::npos && u.find("class") != std::string::npos &&
                u.find('@') == std::string::npos)
                result += u + ",";
        });
    } catch (const std::exception&) {
        if (CacheReadError) CacheReadError("Error reading from cache.");
        // Addresses gathered before the exception are discarded, so a failed enumeration never
        // gives a partial list.
        return {};
    }
    return result;
}

}  // namespace vorlan
