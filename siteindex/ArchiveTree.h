// The archive as its tools (the export, the catalogue's rebuild) read it:
// every offline copy wherever it sits, told by what it is rather than by
// its folder's name, and the files of the sites' shared folders, never
// through a link that leads out of the archive.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

// The second line of every offline copy, as the rewriter writes it.
inline constexpr std::string_view kOfflineCopyMark = "<!-- saved from url=(1) -->";

struct ArchiveFile {
    std::string path;   // below the root, in the case on disk
    std::string site;   // the site folder's name
    std::string read;   // where its bytes are: root + path, or a link's target inside the archive
    bool page = false;  // an offline copy, else a file of its site's images or scripts folder
};

// Told what was left out and why, the path named.
using SkipNotice = std::function<void(const std::string& message)>;

// Every offline copy and shared file below root (ending with "/"), site by
// site, each folder's entries in name order. A file link whose target lies
// inside the archive is read there; a link leading outside it, to a file or
// a folder, is left out and told to `skipped`; a folder link inside is left
// out without a word (it could loop, and what it shows is walked where it
// is). The engine's online copy beside an offline copy, its resource
// folder's files and the catalogue are no files of the walk.
void WalkArchive(const std::string& root, const std::function<void(const ArchiveFile&)>& take,
                 const SkipNotice& skipped = {});

// The entries of folder (ending with "/") as the walk takes them, in
// listing order, hidden ones too: folders (never a link), files, and file links
// whose target lies inside realRoot (read there); links leading outside it
// are told to `skipped` and left out, other entries (folder links inside,
// pipes, devices) left out.
struct TreeEntry {
    std::string name;
    bool folder;
    std::string read;  // the entry itself, or the target of a file link
};
std::vector<TreeEntry> ListTreeFolder(const std::string& folder, const std::string& realRoot,
                                      const SkipNotice& skipped);

// Whether the file at path is an offline copy: an ".html" file whose
// second line is kOfflineCopyMark.
bool IsOfflineCopy(const std::string& path);
bool IsOfflineCopyText(std::string_view text);

// Where path really is: absolute, links and ".." resolved, in the letter
// case the archive's own look-ups give it, without a trailing "/".
std::string RealLocation(const std::string& path);
// Whether the real location of path is folder's real location or below it.
bool LiesIn(const std::string& path, const std::string& folder);

// The address the engine's save noted in the online copy at path
// ("<!-- saved from url=(0043)http://... -->"), empty when there is none,
// or when path leads outside the archive at root.
std::string SavedFromAddress(const std::string& root, const std::string& onlineCopy);

}  // namespace vorlan
