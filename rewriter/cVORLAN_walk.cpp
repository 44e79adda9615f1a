// The folder walker of cVORLAN: copies an archive tree under another root.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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

    // Folder by folder on several threads, each folder's files by the one
    // that takes the folder, in listing order; the first failure ends it.
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue{StartDir};
    std::size_t busy = 0;
    std::exception_ptr failed;
    const auto skipped = [&](const std::string& message) {
        std::lock_guard lock(mutex);
        if (LinkSkipped) LinkSkipped(message);
    };
    auto copyFolder = [&](const std::string& d, std::vector<std::string>& found) {
        const std::string target = targetOf(d);
        const std::string realTarget = RealLocation(target);
        if (realTarget == realFrom || realTarget.rfind(realFrom + "/", 0) == 0)
            throw FileError(target, "a link on the way leads into the folder being copied, " +
                                        StartDir + ": nothing written there");
        CaseResolver resolver(true);
        if (!IsFolder(target)) CreateFolders(target, &resolver);
        for (const TreeEntry& e : ListTreeFolder(d, realFrom, skipped)) {
            const std::string& n = e.name;
            if (EndsWith(n, "_files")) continue;
            if (n.rfind(".vorlan-", 0) == 0) continue;  // a write of another run, half done
            if (e.folder) {
                found.push_back(d + n + "/");
            } else if (EndsWith(n, ".htm")) {
                continue;  // the engine's own saved copy
            } else if (EndsWith(n, ".html")) {
                std::string text;
                ReadTextFile(e.read, text, resolver);
                // the message loop is only ever run from the caller's own thread
                WriteTextFile(target + "/" + n,
                              RewriteBaseLine(text, CaptureRoot, MapToRoot,
                                              std::this_thread::get_id() == caller),
                              resolver);
            } else {
                try {
                    CopyFileBytes(e.read, target + "/" + n, resolver);
                } catch (const FileError&) {
                    // gone since the folder was listed (a journal the open
                    // catalogue removed): nothing left to copy
                    std::error_code ec;
                    if (std::filesystem::exists(e.read, ec) || ec) throw;
                }
            }
            std::lock_guard lock(mutex);
            if (failed) return;
        }
    };
    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return failed || !queue.empty() || busy == 0; });
            if (failed || queue.empty()) return;
            const std::string d = queue.front();
            queue.pop_front();
            ++busy;
            lock.unlock();
            std::vector<std::string> found;
            std::exception_ptr error;
            try {
                copyFolder(d, found);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            --busy;
            if (error && !failed) failed = error;
            queue.insert(queue.end(), found.begin(), found.end());
            wake.notify_all();
        }
    };
    std::vector<std::thread> pool;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failed) std::rethrow_exception(failed);
}

std::string cVORLAN::RewriteBaseLine(std::string& text, const std::string& CaptureRoot,
                                     const std::string& MapToRoot, bool yield) const {
    // line by line where the text stands: the lines after the BASE line
    // are never looked at, and only that one changes
    constexpr std::string_view kEnd = "\r\n";
    auto endOf = [&](std::size_t from) {
        const std::size_t e = text.find(kEnd, from);
        return e == npos ? text.size() : e;
    };
    std::size_t start = 0;
    for (int k = 0; k < 2; ++k) {  // lines 0 and 1 are never examined
        const std::size_t e = text.find(kEnd, start);
        if (e == npos) return text;
        start = e + kEnd.size();
    }
    bool inScript = false;
    for (;;) {
        std::size_t end = endOf(start);
        std::string_view line(text.data() + start, end - start);
        if (inScript) {
            if (IFind(line, "</SCRIPT>") != npos) inScript = false;
        } else {
            if (IFind(line, "<SCRIPT ") != npos) {
                if (IFind(line, "</SCRIPT>") != npos) {
                    // the line after a whole script is hidden from the script tests
                    if (end == text.size()) break;
                    start = end + kEnd.size();
                    end = endOf(start);
                    line = std::string_view(text.data() + start, end - start);
                } else {
                    inScript = true;
                    if (yield) Yield();
                }
            }
            if (line.find("<BASE ") != npos) {
                std::string changed(line);
                scan::ReplaceAll(changed, CaptureRoot, MapToRoot);
                text.replace(start, end - start, changed);
                break;
            }
        }
        if (end == text.size()) break;
        start = end + kEnd.size();
    }
    return text;
}

}  // namespace vorlan
