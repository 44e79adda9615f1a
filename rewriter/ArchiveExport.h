// The archive made portable, the archive itself left as it is: a folder
// that opens in any browser from disk (references relative to each page,
// forward slashes, names in their exact case, no BASE), or a WARC file of
// the same pages and resources for replay tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "siteindex/ArchiveTree.h"

namespace vorlan {

struct ExportedFile {
    std::string path;    // below the archive root, in the case on disk
    std::string bytes;   // as exported, when rewritten (pages, style sheets)
    std::string source;  // else the file whose bytes go as they are
    bool page = false;   // an offline copy, else a shared resource
};

// Files are read and compressed in pieces of this size: no whole file is
// ever held but a page or a style sheet being rewritten.
inline constexpr std::size_t kExportPiece = std::size_t{1} << 20;

// Every offline copy and shared file of the archive at root (ending with
// "/"), wherever it sits, rewritten for the export, handed to `take` one at
// a time (WalkArchive says which files and which links). The browser's own
// saved copies, their "_files" folders and the catalogue stay out;
// skipped is told of every link left out.
void ExportArchive(const std::string& root, const std::function<void(const ExportedFile&)>& take,
                   const SkipNotice& skipped = {});

// Writes the export into dir, which must not lie inside the archive nor
// hold it, nor lead into it through a link on the way. Returns the number of
// files written; throws FileError.
std::size_t ExportToFolder(const std::string& root, const std::string& dir,
                           const SkipNotice& skipped = {});

// Writes the export as WARC 1.1 "resource" records, each gzip compressed on
// its own, after one "warcinfo" record; a file's address is its site's
// ("http://" and the site folder's name in lower case) with its path below
// the site folder. The file is written record by record and must not lie
// inside the archive, through links neither. Returns the number of resource
// records; throws FileError.
std::size_t ExportToWarc(const std::string& root, const std::string& file,
                         const SkipNotice& skipped = {});

// Throws FileError when file cannot take the WARC: none given, or its real
// location inside the archive (a page, the catalogue, or through a link).
void RefuseWarcTarget(const std::string& root, const std::string& file);

// The head of a WARC record whose block is `length` bytes, up to the blank
// line before the block; `serial` makes its id unique in a file written at
// `when`.
std::string WarcRecordHead(const std::string& type,
                           const std::vector<std::pair<std::string, std::string>>& fields,
                           std::uint64_t length, std::size_t serial, std::time_t when);

// An offline copy as exported: its references through ExportedReference (in
// href, src, srcset, poster, background, data-src, style attributes and
// style sheets) and its BASE taken out. Only its links (a and area href)
// lead online to siteAddress when their page was never archived; what the
// page embeds never does.
std::string ExportedPage(const std::string& html, const std::string& siteFolder,
                         const std::string& pageFolder, const std::string& siteAddress);

// A reference of an offline copy made relative to the page: the archive
// resolves it from the site folder (its BASE); the export from the page's
// own folder, in the case on disk, a folder meaning its Index.html. A site
// address whose page (or file) the archive does not hold leads online
// instead, to siteAddress ("http://www.example.com/") and its path, as
// long as siteAddress is given; the rewriter's references into the shared
// folders (written with "\") always stay.
std::string ExportedReference(const std::string& reference, const std::string& siteFolder,
                              const std::string& pageFolder, const std::string& siteAddress);

}  // namespace vorlan
