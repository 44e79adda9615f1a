// What the engine's request interceptor does with one request, decided in
// plain code: web addresses are recorded in the URL cache, a local file
// whose exact name is missing is opened under the name it has in another
// letter case, and what a page asks of local files stays inside the archive.
#pragma once

#include <string>
#include <vector>

namespace vorlan {

// Who asked for a request, as far as the rules tell apart.
enum class RequestKind {
    kUserPage,    // the window's page, as the user or the program opened it
    kPage,        // the window's page, as a page navigated it
    kResource,    // a frame, picture, style, font, script, worker... of a page
    kScriptRead,  // XMLHttpRequest, fetch, a beacon
};

// Where a page may reach local files: inside archiveRoot, but for the
// program's own files (paths, and anything whose path begins with one,
// unless the archive itself lies in it).
struct FileBounds {
    std::string archiveRoot;  // "": no bounds
    std::vector<std::string> kept;
    // Both as the file system resolves them (symlinks, ".."), when filled by
    // Resolved(); else they are resolved at every request.
    std::string resolvedRoot;
    std::vector<std::string> resolvedKept;
};
// The bounds resolved once, for the many requests compared with them.
FileBounds Resolved(FileBounds bounds);

struct RequestDecision {
    bool record = false;
    std::string redirectPath;  // empty: load as requested
    // Not loaded at all; why says so for a message ("outside the archive").
    bool refuse = false;
    std::string why;
};

// url: the request's address; localPath: its file path for a file: address.
// A folder inside the archive root (ending with the separator) opens its
// archived Index.html, as the site itself answers a folder's address.
// What a page asks for (kind other than kUserPage) must lie inside the
// bounds, symlinks followed, and no script reads a local file at all.
RequestDecision DecideRequest(const std::string& url, const std::string& localPath,
                              const FileBounds& bounds, RequestKind kind);
inline RequestDecision DecideRequest(const std::string& url, const std::string& localPath,
                                     const std::string& archiveRoot = "") {
    return DecideRequest(url, localPath, FileBounds{archiveRoot, {}, {}, {}},
                         RequestKind::kUserPage);
}

}  // namespace vorlan
