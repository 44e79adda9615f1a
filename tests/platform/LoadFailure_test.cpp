#include "platform/engine/LoadFailure.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace {

TEST(LoadFailure, TheReasonAReaderIsGiven) {
    struct Case {
        int status;
        std::string engine, reason;
    } cases[] = {
        {404, "", "the server answered 404"},
        {503, "net::ERR_HTTP_RESPONSE_CODE_FAILURE", "the server answered 503"},
        {0, "net::ERR_PROXY_CONNECTION_FAILED", "the proxy refused the connection"},
        {0, "ERR_PROXY_CONNECTION_FAILED", "the proxy refused the connection"},
        {0, "net::ERR_CONNECTION_REFUSED", "the server refused the connection"},
        {0, "net::ERR_EMPTY_RESPONSE", "the server sent nothing"},
        {0, "net::ERR_NAME_NOT_RESOLVED", "the server's name was not found"},
        {0, "net::ERR_CERT_AUTHORITY_INVALID", "the server's certificate was refused"},
        // a status below the error answers is no reason of its own
        {200, "net::ERR_TIMED_OUT", "the server did not answer in time"},
        // a name not known, or a part of a known one, keeps the engine's text
        {0, "net::ERR_SOMETHING_NEW", "the page did not load (net::ERR_SOMETHING_NEW)"},
        {0, "net::ERR_PROXY", "the page did not load (net::ERR_PROXY)"},
        {0, "", "the page did not load"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadFailureReason(c.status, c.engine), c.reason) << c.status << " " << c.engine;
}

}  // namespace
}  // namespace vorlan
