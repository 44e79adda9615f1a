#include "rewriter/ArchiveExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/files/AtomicWrite.h"
#include "platform/files/Module1.h"
#include "platform/html/HtmlTags.h"
#include "rewriter/CssReferences.h"
#include "rewriter/Srcset.h"

namespace vorlan {

namespace {

constexpr std::size_t npos = std::string::npos;

// The path from folder `from` (absolute, ending with "/") to `to` (absolute).
std::string RelativePath(const std::string& from, const std::string& to) {
    const std::string rel = std::filesystem::path(to).lexically_relative(from).string();
    return rel.empty() || rel == "." ? "./" : rel;
}

bool HasScheme(const std::string& ref) {
    const std::size_t colon = ref.find(':');
    if (colon == npos || colon == 0) return false;
    for (std::size_t k = 0; k < colon; ++k) {
        const char c = ref[k];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

struct Edit {
    std::size_t at, length;
    std::string text;
};

std::string Apply(const std::string& text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.at < y.at; });
    std::string out;
    out.reserve(text.size());
    std::size_t last = 0;
    for (const Edit& e : edits) {
        if (e.at < last) continue;  // overlapping: the first stands
        out.append(text, last, e.at - last);
        out += e.text;
        last = e.at + e.length;
    }
    out.append(text, last, npos);
    return out;
}

// The references of style text, each through `fix`. Their values as
// written: the rewriter writes its shared references with "\\", which CSS
// would read as escapes.
}  // namespace

std::string FixCss(const std::string& css, const ReferenceFix& fix) {
    std::vector<Edit> edits;
    ScanCssReferences(css, [&](const CssReference& r) {
        const std::string value = css.substr(r.valueAt, r.valueLength);
        std::string fixed = fix(value);
        if (fixed != value) edits.push_back({r.valueAt, r.valueLength, std::move(fixed)});
    });
    return Apply(css, std::move(edits));
}

namespace {

std::string FixSrcset(const std::string& srcset,
                      const std::function<std::string(const std::string&)>& fix) {
    std::vector<Edit> edits;
    for (const SrcsetCandidate& c : ParseSrcset(srcset)) {
        std::string fixed = fix(c.url);
        if (fixed != c.url) edits.push_back({c.urlAt, c.urlLength, std::move(fixed)});
    }
    return Apply(srcset, std::move(edits));
}

std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string ExportedPage(const std::string& html, const std::string& siteFolder,
                         const std::string& pageFolder, const std::string& siteAddress) {
    // what the page shows stays inside the export; only its links lead online
    return RewritePageReferences(
        html,
        [&](const std::string& ref) { return ExportedReference(ref, siteFolder, pageFolder, ""); },
        [&](const std::string& ref) {
            // the site folder itself, through the BASE: its front page
            const std::string r = Trim(ref, " \t\r\n");
            return ExportedReference(r.empty() ? "./" : ref, siteFolder, pageFolder, siteAddress);
        });
}

std::string RewritePageReferences(const std::string& html, const ReferenceFix& fix,
                                  const ReferenceFix& link) {
    const HtmlTags tags(html);
    std::vector<Edit> edits;
    for (const HtmlTag& t : tags.tags()) {
        if (t.name == "base" && !t.attributes.empty()) {
            // the archive's own BASE: the whole tag goes
            const HtmlAttribute& last = t.attributes.back();
            const std::size_t open = html.rfind('<', t.attributes.front().nameAt);
            const std::size_t close =
                html.find('>', last.valueLength ? last.valueAt + last.valueLength : last.nameAt);
            if (open != npos && close != npos) edits.push_back({open, close + 1 - open, ""});
            continue;
        }
        if (t.textAt != npos && t.name == "style")
            edits.push_back(
                {t.textAt, t.textLength, FixCss(html.substr(t.textAt, t.textLength), fix)});
        for (const HtmlAttribute& a : t.attributes) {
            if (a.valueLength == 0) continue;
            const std::string value = tags.Value(a);
            std::string fixed;
            if (a.name == "href" && (t.name == "a" || t.name == "area"))
                fixed = link(value);
            else if (a.name == "href" || a.name == "src" || a.name == "poster" ||
                     a.name == "background" || a.name == "data-src")
                fixed = fix(value);
            else if (a.name == "srcset" || a.name == "data-srcset")
                fixed = FixSrcset(value, fix);
            else if (a.name == "style")
                fixed = FixCss(value, fix);
            else
                continue;
            if (fixed != value) edits.push_back({a.valueAt, a.valueLength, Quoted(fixed)});
        }
    }
    return Apply(html, std::move(edits));
}

namespace {

// Inside the site folder, in its images or scripts folder itself.
bool InSharedFolder(const std::string& path, const std::string& siteFolder) {
    if (path.compare(0, siteFolder.size(), siteFolder) != 0) return false;
    const std::string rest = path.substr(siteFolder.size());
    const std::size_t slash = rest.find('/');
    if (slash == npos || rest.find('/', slash + 1) != npos) return false;
    const std::string folder = ToLowerAscii(rest.substr(0, slash));
    return folder == "images" || folder == "scripts";
}

}  // namespace

// "http://www.example.com/" from the address of a page of the site whose
// folder is `site`; empty when the address is of another site.
std::string SiteAddressOf(const std::string& address, const std::string& site) {
    const std::size_t scheme = address.find("://");
    if (scheme == npos) return {};
    const std::size_t end = address.find_first_of("/?#", scheme + 3);
    std::string host = address.substr(scheme + 3, end == npos ? npos : end - scheme - 3);
    // never a user name or password into the export
    if (const std::size_t at = host.rfind('@'); at != npos) host.erase(0, at + 1);
    std::string name = ToLowerAscii(host);
    if (const std::size_t port = name.rfind(':'); port != npos && name.find(']', port) == npos)
        name.erase(port);
    // the site folder of http://www.example.com/ is EXAMPLE.COM
    if (name.rfind("www.", 0) == 0 && name != ToLowerAscii(site)) name.erase(0, 4);
    if (host.empty() || name != ToLowerAscii(site)) return {};
    return ToLowerAscii(address.substr(0, scheme)) + "://" + host + "/";
}

ArchiveReference ResolveArchiveReference(const std::string& reference,
                                         const std::string& siteFolder) {
    ArchiveReference out;
    const std::string ref = Trim(reference, " \t\r\n");
    if (ref.empty() || ref[0] == '#' || ref[0] == '/' || HasScheme(ref)) return out;
    // the rewriter's own references into the shared folders: no site address is written so
    out.shared = ref.find('\\') != npos;
    std::string r = ref;
    std::replace(r.begin(), r.end(), '\\', '/');
    const std::size_t cut = r.find_first_of("?#");
    out.suffix = cut == npos ? "" : r.substr(cut);
    r = r.substr(0, cut);
    if (r.empty()) return out;
    out.relative = true;
    out.folder = r.back() == '/';
    std::string target = std::filesystem::path(siteFolder + r).lexically_normal().string();
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    out.target = target;
    std::string resolved = ResolveCase(target);
    if (out.folder || IsFolder(resolved)) {
        const std::string index = ResolveCase(resolved + "/Index.html");
        out.archived = FileExists(index);
        if (out.archived)
            resolved = index;
        else if (out.folder)
            resolved += "/";
    } else {
        out.archived = FileExists(resolved) && (EndsWith(ToLowerAscii(resolved), ".html") ||
                                                InSharedFolder(resolved, siteFolder));
    }
    out.resolved = resolved;
    const std::string site = std::filesystem::path(siteFolder).lexically_normal().string();
    out.inSite = (target + "/").compare(0, site.size(), site) == 0;
    if (out.inSite) {
        out.sitePath = target.size() < site.size() ? "" : target.substr(site.size());
        if (out.folder && !out.sitePath.empty()) out.sitePath += '/';
    }
    return out;
}

std::string ExportedReference(const std::string& reference, const std::string& siteFolder,
                              const std::string& pageFolder, const std::string& siteAddress) {
    const ArchiveReference a = ResolveArchiveReference(reference, siteFolder);
    if (!a.relative) return reference;
    if (!a.archived && !a.shared && a.inSite && !siteAddress.empty())
        return siteAddress + a.sitePath + a.suffix;  // not archived: online, as the page had it
    return RelativePath(pageFolder, a.resolved) + a.suffix;
}

namespace {

// The archive's files as the export writes them, made on several threads a
// run of files at a time, each run handed to `deliver`: on the caller's
// thread and in the walk's order when inOrder, else on the thread that made
// it. The first failure ends the export and is thrown here.
void ExportRuns(const std::string& root, const SkipNotice& skipped, bool inOrder,
                const std::function<void(std::vector<ExportedFile>&)>& deliver) {
    const std::string r = root.empty() || root.back() == '/' ? root : root + "/";
    std::vector<ArchiveFile> files;
    WalkArchive(
        r, [&](const ArchiveFile& f) { files.push_back(f); }, skipped);

    std::mutex mutex;
    std::map<std::string, std::string> sites;  // a site's address, from its front page
    auto siteAddress = [&](const std::string& site, const std::string& page) {
        std::string own = SiteAddressOf(SavedFromAddress(r, page.substr(0, page.size() - 1)), site);
        if (!own.empty()) return own;
        std::lock_guard lock(mutex);
        auto it = sites.find(site);
        if (it == sites.end()) {
            std::string front =
                SiteAddressOf(SavedFromAddress(r, ResolveCase(r + site + "/Index.htm")), site);
            if (front.empty()) front = "http://" + ToLowerAscii(site) + "/";
            it = sites.emplace(site, front).first;
        }
        return it->second;
    };
    auto make = [&](const ArchiveFile& f) -> ExportedFile {
        const std::string path = r + f.path;
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        std::string bytes;
        if (f.page) {
            ReadTextFile(f.read, bytes);
            return {f.path,
                    ExportedPage(bytes, r + f.site + "/", folder, siteAddress(f.site, path)), "",
                    true};
        }
        if (EndsWith(ToLowerAscii(f.path), ".css")) {
            ReadTextFile(f.read, bytes);
            return {f.path,
                    FixCss(bytes,
                           [&](const std::string& ref) {
                               return ExportedReference(ref, folder, folder, "");
                           }),
                    "", false};
        }
        return {f.path, "", f.read, false};
    };

    constexpr std::size_t kRun = 16;
    const std::size_t runs = (files.size() + kRun - 1) / kRun;
    const std::size_t threads =
        std::min<std::size_t>(runs, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const std::size_t window = 2 * threads;  // runs made ahead of the one delivered next
    std::vector<std::vector<ExportedFile>> made(runs);
    std::vector<char> done(runs, 0);
    std::size_t next = 0, delivered = 0;
    std::exception_ptr failed;
    std::condition_variable ready, room;
    auto work = [&] {
        for (;;) {
            std::size_t run;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return failed || !inOrder || next < delivered + window; });
                if (failed || next >= runs) return;
                run = next++;
            }
            std::vector<ExportedFile> out;
            try {
                for (std::size_t k = run * kRun; k < std::min(files.size(), (run + 1) * kRun); ++k)
                    out.push_back(make(files[k]));
                if (!inOrder) deliver(out);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failed) failed = std::current_exception();
                ready.notify_all();
                room.notify_all();
                return;
            }
            std::lock_guard lock(mutex);
            made[run] = std::move(out);
            done[run] = 1;
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    if (inOrder) {
        for (std::size_t run = 0; run < runs; ++run) {
            std::vector<ExportedFile> out;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return failed || done[run]; });
                if (failed) break;
                out = std::move(made[run]);
            }
            try {
                deliver(out);
            } catch (...) {
                std::lock_guard lock(mutex);
                failed = std::current_exception();
                room.notify_all();
                break;
            }
            std::lock_guard lock(mutex);
            delivered = run + 1;
            room.notify_all();
        }
    }
    for (std::thread& t : pool) t.join();
    if (failed) std::rethrow_exception(failed);
}

}  // namespace

void ExportArchive(const std::string& root, const std::function<void(const ExportedFile&)>& take,
                   const SkipNotice& skipped) {
    ExportRuns(root, skipped, true, [&](std::vector<ExportedFile>& run) {
        for (const ExportedFile& f : run) take(f);
    });
}

std::size_t ExportToFolder(const std::string& root, const std::string& dir,
                           const SkipNotice& skipped) {
    std::string to = dir;
    if (to.empty()) throw FileError(dir, "no folder to export to");
    if (to.back() != '/') to += '/';
    if (LiesIn(to, root) || LiesIn(root, to))
        throw FileError(dir, "the export and the archive " + root + " would lie one in the other");
    std::atomic<std::size_t> n{0};
    std::mutex mutex;
    std::set<std::string> outside;  // folders of the export known to lie outside the archive
    ExportRuns(root, skipped, false, [&](std::vector<ExportedFile>& run) {
        // a run's files lie in few folders: each is read once for its letter case
        CaseResolver resolver(true);
        for (const ExportedFile& f : run) {
            const std::string path = to + f.path;
            const std::string folder = path.substr(0, path.rfind('/'));
            {
                std::lock_guard lock(mutex);
                if (!outside.count(folder)) {
                    // a link in the export's folders must not lead into the archive
                    if (LiesIn(folder, root))
                        throw FileError(path, "a link on the way leads into the archive " + root +
                                                  ": nothing written there");
                    CreateFolders(folder);
                    outside.insert(folder);
                }
            }
            if (f.source.empty())
                AtomicWrite(path, f.bytes.data(), f.bytes.size(), resolver);
            else
                CopyFileBytes(f.source, path, resolver);
            ++n;
        }
    });
    return n;
}

void RefuseWarcTarget(const std::string& root, const std::string& file) {
    if (file.empty()) throw FileError(file, "no file to write the WARC to");
    if (LiesIn(file, root))
        throw FileError(file, "the WARC file would lie inside the archive " + root +
                                  " and replace what it holds: write it elsewhere");
}

}  // namespace vorlan
