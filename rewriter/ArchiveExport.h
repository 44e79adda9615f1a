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

#include "rewriter/WebArchive.h"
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

// Throws FileError when file cannot take the WARC: none given, or its real
// location inside the archive (a page, the catalogue, or through a link).
void RefuseWarcTarget(const std::string& root, const std::string& file);

// An offline copy as exported: its references through ExportedReference (in
// href, src, srcset, poster, background, data-src, style attributes and
// style sheets) and its BASE taken out. Only its links (a and area href)
// lead online to siteAddress when their page was never archived; what the
// page embeds never does.
std::string ExportedPage(const std::string& html, const std::string& siteFolder,
                         const std::string& pageFolder, const std::string& siteAddress);

// How the text of a reference is changed; the text as it was for none.
using ReferenceFix = std::function<std::string(const std::string&)>;

// The references of a page, each through fix, its links (a and area href)
// through link; its BASE taken out.
std::string RewritePageReferences(const std::string& html, const ReferenceFix& fix,
                                  const ReferenceFix& link);
// The references of a style sheet, each through fix.
std::string FixCss(const std::string& css, const ReferenceFix& fix);

// What a reference of an offline copy names in the archive, read as the
// archive does: from the site folder (its BASE).
struct ArchiveReference {
    bool relative = false;  // else left alone: empty, a fragment, rooted or with a scheme
    bool shared = false;    // written by the rewriter, with "\"
    bool folder = false;    // ends with "/"
    bool archived = false;  // an offline copy or a shared file is there
    bool inSite = false;
    std::string target;    // the path named, normalized
    std::string resolved;  // in the case on disk; a folder's Index.html when there
    std::string sitePath;  // below the site folder, when inSite
    std::string suffix;    // "?..." or "#..." as written
};
ArchiveReference ResolveArchiveReference(const std::string& reference,
                                         const std::string& siteFolder);

// A reference of an offline copy made relative to the page: the archive
// resolves it from the site folder (its BASE); the export from the page's
// own folder, in the case on disk, a folder meaning its Index.html. A site
// address whose page (or file) the archive does not hold leads online
// instead, to siteAddress ("http://www.example.com/") and its path, as
// long as siteAddress is given; the rewriter's references into the shared
// folders (written with "\") always stay.
std::string ExportedReference(const std::string& reference, const std::string& siteFolder,
                              const std::string& pageFolder, const std::string& siteAddress);

// "http://www.example.com/" from the address of a page of the site whose
// folder is `site`; empty when the address is of another site.
std::string SiteAddressOf(const std::string& address, const std::string& site);

}  // namespace vorlan
