// The archive for replay tools: a WARC 1.1 file whose records stand under
// the addresses the pages and their files came from and the times they were
// archived, and a WACZ package of it (the WARC, its CDXJ index, the list of
// pages and a data package with the hashes of each).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "siteindex/ArchiveTree.h"

namespace vorlan {

struct WarcOptions {
    std::string software = "Web Vorlan";  // what wrote it, for the warcinfo record
};

// Where a record of the WARC lies and what it holds, for its index.
struct WarcIndexEntry {
    std::string url;
    std::int64_t when = 0;  // seconds since the epoch
    std::string mime;
    std::string digest;        // "sha1:" and the payload's base32 SHA-1 (the index drops "sha1:")
    std::uint64_t offset = 0;  // of its gzip member in the file
    std::uint64_t length = 0;  // of that member
    int status = 0;            // of a response record, else 0
};

struct WarcPage {
    std::string url;
    std::int64_t when = 0;
    std::string title;
};

struct WarcWritten {
    std::size_t records = 0;  // but the warcinfo
    std::vector<WarcIndexEntry> index;
    std::vector<WarcPage> pages;
};

// Writes the WARC of the archive at root to fd, record by record, each its
// own gzip member: a warcinfo, then a "resource" record for every offline
// copy (its references leading to the addresses of what they name, its BASE
// out) and for every file of the sites' shared folders, under each address
// it came from: a "response" record where the response's head was kept with
// a body the file still holds as it came. What the archive recorded at save time names the
// addresses, times and types; without it a page's saved copy names its address, and a file stands
// under its site's name and its path, timed by its file. `name` goes into the warcinfo. Throws
// FileError.
WarcWritten WriteWarc(const std::string& root, int fd, const std::string& name,
                      const WarcOptions& options = {}, const SkipNotice& skipped = {});

// Writes WriteWarc's file at `file`, whole or not at all; refuses a file
// inside the archive. Returns the number of records but the warcinfo.
std::size_t ExportToWarc(const std::string& root, const std::string& file,
                         const SkipNotice& skipped = {}, const WarcOptions& options = {});

// Writes a WACZ 1.1 package at `file`, whole or not at all: the WARC stored
// as archive/data.warc.gz, indexes/index.cdxj, pages/pages.jsonl and
// datapackage.json with each one's SHA-256. Returns the number of pages.
std::size_t ExportToWacz(const std::string& root, const std::string& file,
                         const SkipNotice& skipped = {}, const WarcOptions& options = {});

// The head of a WARC record whose block is `length` bytes, up to the blank
// line before the block, with a record id of its own.
std::string WarcRecordHead(const std::string& type,
                           const std::vector<std::pair<std::string, std::string>>& fields,
                           std::uint64_t length);

// "urn:uuid:..." of 122 random bits.
std::string RandomRecordId();
// The base32 SHA-1 of bytes, as WARC digests give it (without "sha1:").
std::string Sha1Base32(const std::string& bytes);
// The sort key of an address in a CDXJ index: "com,example)/path?query".
std::string SurtKey(const std::string& url);
// One line of a CDXJ index, without its line end.
std::string CdxjLine(const WarcIndexEntry& e, const std::string& filename);
// A content type from a file's name and first bytes.
std::string ContentTypeOf(const std::string& path, const std::string& head);

}  // namespace vorlan
