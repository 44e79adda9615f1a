#include "platform/engine/LoadFailure.h"

#include <utility>

namespace vorlan {

namespace {

// The engine's network errors a reader meets, by their names.
constexpr std::pair<std::string_view, std::string_view> kReasons[] = {
    {"ERR_PROXY_CONNECTION_FAILED", "the proxy refused the connection"},
    {"ERR_TUNNEL_CONNECTION_FAILED", "the proxy could not reach the server"},
    {"ERR_CONNECTION_REFUSED", "the server refused the connection"},
    {"ERR_CONNECTION_RESET", "the server broke off the connection"},
    {"ERR_CONNECTION_CLOSED", "the server closed the connection"},
    {"ERR_CONNECTION_FAILED", "the connection to the server failed"},
    {"ERR_EMPTY_RESPONSE", "the server sent nothing"},
    {"ERR_INVALID_RESPONSE", "the server's answer could not be read"},
    {"ERR_INVALID_HTTP_RESPONSE", "the server's answer could not be read"},
    {"ERR_INCOMPLETE_CHUNKED_ENCODING", "the server's answer broke off"},
    {"ERR_CONTENT_LENGTH_MISMATCH", "the server's answer broke off"},
    {"ERR_NAME_NOT_RESOLVED", "the server's name was not found"},
    {"ERR_NAME_RESOLUTION_FAILED", "the server's name was not found"},
    {"ERR_ADDRESS_UNREACHABLE", "the server cannot be reached"},
    {"ERR_CONNECTION_TIMED_OUT", "the server did not answer in time"},
    {"ERR_TIMED_OUT", "the server did not answer in time"},
    {"ERR_INTERNET_DISCONNECTED", "there is no network"},
    {"ERR_TOO_MANY_REDIRECTS", "the page redirects too often"},
    {"ERR_UNSAFE_PORT", "the browser does not open addresses on that port"},
    {"ERR_FILE_NOT_FOUND", "the file does not exist"},
    {"ERR_ACCESS_DENIED", "the file may not be read"},
    {"ERR_UNKNOWN_URL_SCHEME", "the browser cannot open such addresses"},
    {"ERR_DISALLOWED_URL_SCHEME", "the browser cannot open such addresses"},
    {"ERR_INVALID_URL", "the address is not valid"},
    {"ERR_BLOCKED_BY_CLIENT", "the browser blocked the page"},
    {"ERR_SSL_PROTOCOL_ERROR", "the secure connection failed"},
    {"ERR_ABORTED", "the load was stopped"},
};

constexpr std::string_view kCertificate = "ERR_CERT_";

}  // namespace

std::string LoadFailureReason(int httpStatus, std::string_view engineError) {
    if (httpStatus >= 400) return "the server answered " + std::to_string(httpStatus);
    std::string_view name = engineError;
    if (name.starts_with("net::")) name.remove_prefix(5);
    for (const auto& [error, reason] : kReasons)
        if (name == error) return std::string(reason);
    if (name.starts_with(kCertificate)) return "the server's certificate was refused";
    if (engineError.empty()) return "the page did not load";
    return "the page did not load (" + std::string(engineError) + ")";
}

}  // namespace vorlan
