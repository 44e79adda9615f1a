// Where the archive's files came from: for each offline copy the address
// the page was loaded from, and for each file of a site's shared folders the
// addresses it was fetched from, with the time and the content type the
// server gave when known. Kept in a file of its own inside the archive root,
// beside the catalogue: the catalogue is rebuilt from the tree at will, while
// this cannot be, so no change of the catalogue's schema may take it along.
// Archives made before it existed have none: readers fall back to what the
// tree tells (the saved copy's address line, the file's path and time).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {

namespace sql {
class KeptOpen;
}

struct FileOrigin {
    FileOrigin() = default;
    FileOrigin(std::string path, std::string address, std::int64_t when, std::string contentType,
               std::string responseHead = {})
        : path(std::move(path)),
          address(std::move(address)),
          when(when),
          contentType(std::move(contentType)),
          responseHead(std::move(responseHead)) {}

    std::string path;         // below the archive root, in the case on disk
    std::string address;      // as loaded or fetched, redirects followed
    std::int64_t when = 0;    // seconds since the epoch
    std::string contentType;  // as the server gave it; "" when not known
    // The response's status line and header lines, as they came, when the
    // file holds its body unchanged; "" when not known.
    std::string responseHead;
};

class Provenance {
  public:
    static constexpr const char* kFileName = "provenance.sqlite3";

    // Opens the record of the archive at root (ending with "/"), making it
    // when missing. Throws std::runtime_error with the reason when it cannot.
    explicit Provenance(std::string root, int busyWaitMs = 10000);
    ~Provenance();
    Provenance(const Provenance&) = delete;
    Provenance& operator=(const Provenance&) = delete;

    // What exists at root, read only; null when the archive keeps none or it
    // cannot be read (then `why` says so).
    static std::unique_ptr<Provenance> OpenExisting(const std::string& root,
                                                    std::string* why = nullptr);

    // One page and the resources it brought, in one transaction: a page of
    // the same path is replaced, a resource of the same path and address too.
    void Record(const FileOrigin& page, const std::vector<FileOrigin>& resources);

    // Every page by path; every resource by path, each with its addresses
    // (oldest first). Paths as recorded.
    std::map<std::string, FileOrigin> Pages() const;
    std::map<std::string, std::vector<FileOrigin>> Resources() const;

  private:
    std::string root_;
    // opened again when the file is removed or replaced meanwhile: no write
    // goes to a file no longer there
    std::unique_ptr<sql::KeptOpen> db_;
};

}  // namespace vorlan
