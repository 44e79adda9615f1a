// Why a page did not load, in the words a reader understands, for the
// window's status bar and the lines of a run without a window alike.
#pragma once

#include <string>
#include <string_view>

namespace vorlan {

// An error answer by its HTTP status ("the server answered 404"); else an
// error of the engine's network stack by its name ("net::ERR_PROXY_
// CONNECTION_FAILED": "the proxy refused the connection"); else the engine's
// own text in brackets after "the page did not load".
std::string LoadFailureReason(int httpStatus, std::string_view engineError);

}  // namespace vorlan
