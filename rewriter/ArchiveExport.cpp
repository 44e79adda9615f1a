#include "rewriter/ArchiveExport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <tuple>

#include "platform/AtomicWrite.h"
#include "platform/HtmlTags.h"
#include "platform/Module1.h"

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

// The url(...) references of style text, each through `fix`.
std::string FixCss(const std::string& css,
                   const std::function<std::string(const std::string&)>& fix) {
    std::vector<Edit> edits;
    for (std::size_t at = css.find("url("); at != npos; at = css.find("url(", at + 4)) {
        std::size_t start = at + 4;
        while (start < css.size() && (css[start] == ' ' || css[start] == '\t')) ++start;
        const char quote =
            start < css.size() && (css[start] == '"' || css[start] == '\'') ? css[start] : '\0';
        if (quote) ++start;
        const std::size_t end = css.find(quote ? quote : ')', start);
        if (end == npos) break;
        std::string ref = css.substr(start, end - start);
        if (!quote) ref = Trim(ref, " \t\r\n");
        edits.push_back({start, quote ? end - start : css.find(')', start) - start, fix(ref)});
    }
    return Apply(css, std::move(edits));
}

std::string FixSrcset(const std::string& srcset,
                      const std::function<std::string(const std::string&)>& fix) {
    std::string out;
    for (const std::string& candidate : SplitAt(srcset, ",")) {
        const std::string c = Trim(candidate, " \t\r\n");
        const std::size_t space = c.find_first_of(" \t\r\n");
        if (!out.empty()) out += ", ";
        out += fix(c.substr(0, space)) + (space == npos ? "" : c.substr(space));
    }
    return out;
}

std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string ExportedPage(const std::string& html, const std::string& siteFolder,
                         const std::string& pageFolder) {
    const HtmlTags tags(html);
    auto fix = [&](const std::string& ref) {
        return ExportedReference(ref, siteFolder, pageFolder);
    };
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
            if (a.name == "href" || a.name == "src" || a.name == "poster" ||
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

void Walk(const std::string& root, const std::string& siteFolder, const std::string& folder,
          int depth, const std::function<void(const ExportedFile&)>& take) {
    if (depth > 64) return;
    for (const FolderEntry& e : ListFolder(folder)) {
        if (e.name.empty() || e.name[0] == '.') continue;
        const std::string lower = ToLowerAscii(e.name);
        const std::string path = folder + e.name;
        if (e.isFolder) {
            if (EndsWith(lower, "_files")) continue;  // the browser's own saved copy's
            Walk(root, siteFolder, path + "/", depth + 1, take);
            continue;
        }
        const std::string here = ToLowerAscii(folder.substr(siteFolder.size()));
        const bool shared = here == "images/" || here == "scripts/";
        std::string bytes;
        if (EndsWith(lower, ".html") && !shared) {
            ReadTextFile(path, bytes);
            take({path.substr(root.size()), ExportedPage(bytes, siteFolder, folder), true});
        } else if (shared) {
            ReadTextFile(path, bytes);
            if (EndsWith(lower, ".css"))
                bytes = FixCss(bytes, [&](const std::string& ref) {
                    return ExportedReference(ref, folder, folder);
                });
            take({path.substr(root.size()), bytes, false});
        }
    }
}

std::string IsoTime(std::time_t t) {
    char buf[32];
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string Gzip(const std::string& bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw FileError("gzip", "cannot start");
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw FileError("gzip", "cannot compress");
    return out;
}

std::string MimeOf(const std::string& path) {
    const std::string lower = ToLowerAscii(path);
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".js", "application/javascript"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"}};
    for (const auto& [ext, type] : kTypes)
        if (EndsWith(lower, ext)) return type;
    return "application/octet-stream";
}

// Record `serial` of a file written at `when`: its id is unique in the file.
std::string Record(const std::string& type,
                   const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& block, std::size_t serial, std::time_t when) {
    char id[96];
    std::snprintf(id, sizeof id, "<urn:uuid:%08lx-0000-4000-8000-%012zx>",
                  static_cast<unsigned long>(when), serial);
    std::string head = "WARC/1.1\r\nWARC-Type: " + type + "\r\nWARC-Record-ID: " + id + "\r\n";
    for (const auto& [name, value] : fields) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(block.size()) + "\r\n\r\n";
    return Gzip(head + block + "\r\n\r\n");
}

}  // namespace

std::string ExportedReference(const std::string& reference, const std::string& siteFolder,
                              const std::string& pageFolder) {
    const std::string ref = Trim(reference, " \t\r\n");
    if (ref.empty() || ref[0] == '#' || ref[0] == '/' || HasScheme(ref)) return reference;
    std::string r = ref;
    std::replace(r.begin(), r.end(), '\\', '/');
    const std::size_t cut = r.find_first_of("?#");
    const std::string suffix = cut == npos ? "" : r.substr(cut);
    r = r.substr(0, cut);
    if (r.empty()) return reference;
    const bool folder = r.back() == '/';
    std::string target = std::filesystem::path(siteFolder + r).lexically_normal().string();
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    std::string resolved = ResolveCase(target);
    if (folder || IsFolder(resolved)) {
        const std::string index = ResolveCase(resolved + "/Index.html");
        if (FileExists(index))
            resolved = index;
        else if (folder)
            resolved += "/";
    }
    return RelativePath(pageFolder, resolved) + suffix;
}

void ExportArchive(const std::string& root, const std::function<void(const ExportedFile&)>& take) {
    for (const FolderEntry& e : ListFolder(root))
        if (e.isFolder && !e.name.empty() && e.name[0] != '.')
            Walk(root, root + e.name + "/", root + e.name + "/", 0, take);
}

std::size_t ExportToFolder(const std::string& root, const std::string& dir) {
    std::string to = dir;
    if (to.empty()) throw FileError(dir, "no folder to export to");
    if (to.back() != '/') to += '/';
    const std::string a = ResolvedFolder(root) + "/", b = ResolvedFolder(to) + "/";
    if (b.rfind(a, 0) == 0 || a.rfind(b, 0) == 0)
        throw FileError(dir, "the export and the archive " + root + " would lie one in the other");
    std::size_t n = 0;
    CaseResolver resolver;
    ExportArchive(root, [&](const ExportedFile& f) {
        const std::string path = to + f.path;
        CreateFolders(path.substr(0, path.rfind('/')));
        AtomicWrite(path, f.bytes.data(), f.bytes.size(), resolver);
        ++n;
    });
    return n;
}

std::size_t ExportToWarc(const std::string& root, const std::string& file) {
    const std::time_t now = std::time(nullptr);
    const std::string date = IsoTime(now);
    std::string out = Record("warcinfo",
                             {{"WARC-Date", date},
                              {"WARC-Filename", file.substr(file.rfind('/') + 1)},
                              {"Content-Type", "application/warc-fields"}},
                             "software: webvorlan\r\nformat: WARC File Format 1.1\r\n", 0, now);
    std::size_t n = 0;
    ExportArchive(root, [&](const ExportedFile& f) {
        const std::size_t slash = f.path.find('/');
        const std::string uri =
            "http://" + ToLowerAscii(f.path.substr(0, slash)) + f.path.substr(slash);
        out += Record(
            "resource",
            {{"WARC-Target-URI", uri}, {"WARC-Date", date}, {"Content-Type", MimeOf(f.path)}},
            f.bytes, ++n, now);
    });
    CaseResolver resolver;
    AtomicWrite(file, out.data(), out.size(), resolver);
    return n;
}

}  // namespace vorlan
