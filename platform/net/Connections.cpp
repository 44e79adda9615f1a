/*
 * Sets up one libcurl share through which requests on several threads reuse open connections and
 * DNS results, libcurl calling back here to lock each kind of data.
 */
#include "platform/net/Connections.h"

#include <curl/curl.h>

#include <mutex>

namespace vorlan {

struct Connections::Share {
    CURLSH* handle = nullptr;
    // one lock for each kind of data the share holds
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

// The access mode is ignored, so readers shut each other out too.
void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[data].lock();
}

void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[data].unlock();
}

}  // namespace

Connections::Connections() : share_(std::make_unique<Share>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_->handle = curl_share_init();
    if (!share_->handle) return;  // each read then opens its own connection
    curl_share_setopt(share_->handle, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share_->handle, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share_->handle, CURLSHOPT_USERDATA, share_->locks);
    curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

Connections::~Connections() {
    // Cleanup calls the lock callbacks, so it must run before share_ frees the mutexes; it fails
    // while a request is still joined.
    if (share_->handle) curl_share_cleanup(share_->handle);
}

void* Connections::handle() const {
    // Null when curl_share_init failed.
    return share_->handle;
}

}  // namespace vorlan
