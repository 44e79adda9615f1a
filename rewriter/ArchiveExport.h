// The archive made portable, the archive itself left as it is: a folder
// that opens in any browser from disk (references relative to each page,
// forward slashes, names in their exact case, no BASE), or a WARC file of
// the same pages and resources for replay tools.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vorlan {

struct ExportedFile {
    std::string path;   // below the archive root, in the case on disk
    std::string bytes;  // as exported
    bool page = false;  // an offline copy, else a shared resource
};

// Every offline copy and shared file of the archive at root (ending with
// "/"), rewritten for the export, handed to `take` one at a time. The
// browser's own saved copies, their "_files" folders and the catalogue
// stay out.
void ExportArchive(const std::string& root, const std::function<void(const ExportedFile&)>& take);

// Writes the export into dir, which must not lie inside the archive nor
// hold it. Returns the number of files written; throws FileError.
std::size_t ExportToFolder(const std::string& root, const std::string& dir);

// Writes the export as WARC 1.1 "resource" records, each gzip compressed on
// its own, after one "warcinfo" record; a file's address is its site's
// ("http://" and the site folder's name in lower case) with its path below
// the site folder. Returns the number of resource records; throws FileError.
std::size_t ExportToWarc(const std::string& root, const std::string& file);

// An offline copy as exported: its references through ExportedReference (in
// href, src, srcset, poster, background, data-src, style attributes and
// style sheets) and its BASE taken out.
std::string ExportedPage(const std::string& html, const std::string& siteFolder,
                         const std::string& pageFolder);

// A reference of an offline copy made relative to the page: the archive
// resolves it from the site folder (its BASE); the export from the page's
// own folder, in the case on disk, a folder meaning its Index.html.
std::string ExportedReference(const std::string& reference, const std::string& siteFolder,
                              const std::string& pageFolder);

}  // namespace vorlan
