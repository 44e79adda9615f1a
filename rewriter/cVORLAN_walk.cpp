// The folder walker of cVORLAN: copies an archive tree under another root.
#include <deque>
#include <filesystem>

#include "platform/files/Module1.h"
#include "rewriter/TextScan.h"
#include "rewriter/cVORLAN.h"
#include "siteindex/ArchiveTree.h"
#include "siteindex/SiteLinkIndex.h"

namespace vorlan {

using scan::IFind;
using scan::npos;

namespace {

std::string WithoutTrailingSeparators(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string LastPiece(const std::string& path) {
    const std::string p = WithoutTrailingSeparators(path);
    return p.substr(p.rfind('/') == npos ? 0 : p.rfind('/') + 1);
}

}  // namespace

std::string cVORLAN::GetSiteIndeces(const std::vector<std::string>& PageLinks,
                                    const std::string& Root) {
    return BuildSiteLinkIndex(gsn_, PageLinks, Root, TreeDepth);
}

void cVORLAN::FolderParseNCopy(std::string StartDir, const std::string& CaptureRoot,
                               const std::string& CopyToRoot, const std::string& MapToRoot) {
    std::string common = LastPiece(CopyToRoot);
    if (common.empty() || LastPiece(CaptureRoot) != common || LastPiece(MapToRoot) != common)
        common.clear();
    if (StartDir.empty() || StartDir.back() != '/') StartDir += '/';

    // A target inside the tree would be walked again as it is written.
    const std::string from = ResolvedFolder(StartDir), to = ResolvedFolder(CopyToRoot);
    if (to == from || to.rfind(from + "/", 0) == 0)
        throw FileError(CopyToRoot,
                        "the copy would lie inside the folder being copied, " + StartDir);

    // never read through a link that leads out of the tree, nor written
    // through one that leads into it
    const std::string realFrom = RealLocation(StartDir);
    const std::string toRoot = WithoutTrailingSeparators(CopyToRoot);
    auto targetOf = [&](const std::string& d) {
        std::string rel;
        std::size_t at = common.empty() ? npos : d.find("/" + common + "/");
        if (at != npos)
            rel = d.substr(at + common.size() + 2);
        else
            rel = d.substr(StartDir.size());
        rel = rel.empty() ? rel : WithoutTrailingSeparators(rel);
        return rel.empty() ? toRoot : toRoot + "/" + rel;
    };

    CaseResolver resolver(true);
    std::deque<std::string> queue{StartDir};
    while (!queue.empty()) {
        const std::string d = queue.front();
        queue.pop_front();
        const std::string target = targetOf(d);
        const std::string realTarget = RealLocation(target);
        if (realTarget == realFrom || realTarget.rfind(realFrom + "/", 0) == 0)
            throw FileError(target, "a link on the way leads into the folder being copied, " +
                                        StartDir + ": nothing written there");
        if (!IsFolder(target)) CreateFolders(target, &resolver);
        for (const TreeEntry& e : ListTreeFolder(d, realFrom, LinkSkipped)) {
            const std::string& n = e.name;
            if (EndsWith(n, "_files")) continue;
            if (n.rfind(".vorlan-", 0) == 0) continue;  // a write of another run, half done
            if (e.folder) {
                queue.push_back(d + n + "/");
            } else if (EndsWith(n, ".htm")) {
                continue;  // the engine's own saved copy
            } else if (EndsWith(n, ".html")) {
                std::string text;
                ReadTextFile(e.read, text, resolver);
                WriteTextFile(target + "/" + n, RewriteBaseLine(text, CaptureRoot, MapToRoot),
                              resolver);
            } else {
                CopyFileBytes(e.read, target + "/" + n, resolver);
            }
        }
    }
}

std::string cVORLAN::RewriteBaseLine(std::string& text, const std::string& CaptureRoot,
                                     const std::string& MapToRoot) const {
    std::vector<std::string> lines = SplitLines(text);
    if (lines.size() > 2) {
        const std::size_t last = lines.size() - 1;
        bool inScript = false;
        for (std::size_t i = 2; i <= last; ++i) {
            if (inScript) {
                if (IFind(lines[i], "</SCRIPT>") != npos) inScript = false;
                continue;
            }
            if (IFind(lines[i], "<SCRIPT ") != npos) {
                if (IFind(lines[i], "</SCRIPT>") != npos) {
                    ++i;  // the line after a whole script is hidden from the script tests
                    if (i > last) break;
                } else {
                    inScript = true;
                    Yield();
                }
            }
            if (lines[i].find("<BASE ") != npos) {
                scan::ReplaceAll(lines[i], CaptureRoot, MapToRoot);
                break;
            }
        }
    }
    text = JoinLines(lines);
    return text;
}

}  // namespace vorlan
