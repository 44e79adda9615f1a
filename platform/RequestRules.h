// What the engine's request interceptor does with one request, decided in
// plain code: web addresses are recorded in the URL cache, and a local file
// whose exact name is missing is opened under the name it has in another
// letter case.
#pragma once

#include <string>

namespace vorlan {

struct RequestDecision {
    bool record = false;
    std::string redirectPath;  // empty: load as requested
};

// url: the request's address; localPath: its file path for a file: address.
// A folder inside archiveRoot (ending with the separator) opens its archived
// Index.html, as the site itself answers a folder's address.
RequestDecision DecideRequest(const std::string& url, const std::string& localPath,
                              const std::string& archiveRoot = "");

}  // namespace vorlan
