#include "rewriter/WebArchive.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <memory>

#include "platform/files/AtomicWrite.h"
#include "platform/files/Module1.h"
#include "platform/files/TextPieces.h"
#include "platform/html/HtmlTags.h"
#include "rewriter/ArchiveExport.h"
#include "siteindex/Provenance.h"

namespace vorlan {

namespace {

constexpr std::size_t npos = std::string::npos;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A running digest of one of OpenSSL's kinds.
class Digest {
  public:
    explicit Digest(const EVP_MD* kind) : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_, kind, nullptr) != 1)
            throw std::runtime_error("no digest to be had");
    }
    ~Digest() { EVP_MD_CTX_free(ctx_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void Add(const char* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    void Add(const std::string& s) { Add(s.data(), s.size()); }
    std::string Bytes() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, out, &n);
        return std::string(reinterpret_cast<const char*>(out), n);
    }

  private:
    EVP_MD_CTX* ctx_;
};

std::string Base32(const std::string& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += kAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
    while (out.size() % 8) out += '=';
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string TimeText(std::int64_t t, const char* format) {
    char buf[32];
    std::tm tm{};
    const auto tt = static_cast<std::time_t>(t);
    ::gmtime_r(&tt, &tm);
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

std::string IsoTime(std::int64_t t) {
    return TimeText(t, "%Y-%m-%dT%H:%M:%SZ");
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// gzip members written to a file as their input comes, a piece at a time;
// it counts what it has written, to tell where each member lies.
class GzipMembers {
  public:
    GzipMembers(int fd, std::string path) : fd_(fd), path_(std::move(path)), out_(1 << 16) {}
    ~GzipMembers() {
        if (open_) deflateEnd(&z_);
    }
    GzipMembers(const GzipMembers&) = delete;
    GzipMembers& operator=(const GzipMembers&) = delete;

    std::uint64_t written() const { return written_; }
    void Begin() {
        z_ = z_stream{};
        if (deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw FileError(path_, "cannot start compressing");
        open_ = true;
    }
    void Add(const char* data, std::size_t size) {
        // zlib counts its input in 32 bits
        while (size > 0) {
            const std::size_t piece = std::min(size, kExportPiece);
            Deflate(data, piece, Z_NO_FLUSH);
            data += piece;
            size -= piece;
        }
    }
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    void End() {
        Deflate(nullptr, 0, Z_FINISH);
        deflateEnd(&z_);
        open_ = false;
    }

  private:
    void Deflate(const char* data, std::size_t size, int flush) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = static_cast<uInt>(size);
        int rc;
        do {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR) throw FileError(path_, "cannot compress");
            const std::size_t have = out_.size() - z_.avail_out;
            if (const int e = WriteAll(fd_, reinterpret_cast<const char*>(out_.data()), have))
                throw FileError(path_, ErrorText(e));
            written_ += have;
        } while (z_.avail_out == 0);
        if (flush == Z_FINISH && rc != Z_STREAM_END) throw FileError(path_, "cannot compress");
    }

    int fd_;
    std::string path_;
    std::vector<Bytef> out_;
    z_stream z_{};
    bool open_ = false;
    std::uint64_t written_ = 0;
};

// A file opened for reading, closed when it goes.
struct OpenFile {
    explicit OpenFile(const std::string& path) : path(path) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) throw FileError(path, ErrorText(errno));
        struct stat st;
        if (::fstat(fd, &st) != 0) throw FileError(path, ErrorText(errno));
        if (!S_ISREG(st.st_mode)) throw FileError(path, "not a file");
        size = static_cast<std::uint64_t>(st.st_size);
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    // Hands each piece of the whole file to take, from its start.
    template <typename Take>
    void Read(Take take) {
        if (::lseek(fd, 0, SEEK_SET) != 0) throw FileError(path, ErrorText(errno));
        std::vector<char> piece(kExportPiece);
        for (std::uint64_t left = size; left > 0;) {
            const ssize_t n =
                ::read(fd, piece.data(),
                       static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size())));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError(path, ErrorText(errno));
            if (n == 0) throw FileError(path, "grew shorter while it was exported");
            take(piece.data(), static_cast<std::size_t>(n));
            left -= static_cast<std::uint64_t>(n);
        }
    }
    std::string path;
    int fd = -1;
    std::uint64_t size = 0;
};

std::string TitleOf(const std::string& html) {
    const HtmlTags tags(html);
    for (const HtmlTag& t : tags.tags())
        if (!t.foreign && t.name == "title") return CollapseWhitespace(tags.Text(t));
    return {};
}

std::string PageType(const std::string& html) {
    // a page that names its encoding is read in it; the engine's save writes UTF-8
    return ToLowerAscii(html.substr(0, 4096)).find("charset") != npos ? "text/html"
                                                                      : "text/html; charset=utf-8";
}

// A response's head as a response record holds it, ending with its blank
// line: the status line and fields as they came, but for the transfer's own
// framing, which the body kept no longer has; its length stated instead.
// "" when head is no response of success.
std::string ResponseHead(const std::string& head, std::uint64_t length, int* status) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < head.size();) {
        std::size_t end = head.find('\n', at);
        if (end == npos) end = head.size();
        std::string line = head.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        at = end + 1;
    }
    if (lines.empty() || lines[0].rfind("HTTP/", 0) != 0) return {};
    const std::size_t space = lines[0].find(' ');
    const int code = space == npos ? 0 : std::atoi(lines[0].c_str() + space + 1);
    if (code < 200 || code >= 300) return {};
    std::string out = lines[0] + "\r\n";
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string name = ToLowerAscii(lines[k].substr(0, lines[k].find(':')));
        if (name == "transfer-encoding" || name == "content-length") continue;
        out += lines[k] + "\r\n";
    }
    *status = code;
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Where each file of the archive came from, as the archive knows it.
struct Source {
    std::vector<FileOrigin> origins;  // at least one
};

class WarcWriter {
  public:
    WarcWriter(const std::string& root, int fd, const std::string& name, const WarcOptions& options,
               const SkipNotice& skipped)
        : root_(root.empty() || root.back() == '/' ? root : root + "/"),
          gz_(fd, name),
          name_(name),
          options_(options),
          skipped_(skipped) {}

    WarcWritten Run() {
        WalkArchive(
            root_, [&](const ArchiveFile& f) { files_.push_back(f); }, skipped_);
        Map();
        const std::string info =
            "software: " + options_.software + "\r\nformat: WARC File Format 1.1\r\n";
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        Record("warcinfo",
               {{"WARC-Date", IsoTime(now)},
                {"WARC-Filename", name_.substr(name_.rfind('/') + 1)},
                {"Content-Type", "application/warc-fields"}},
               "", info, nullptr);
        for (const ArchiveFile& f : files_) File(f);
        return std::move(out_);
    }

  private:
    static std::string Key(const std::string& path) { return ToLowerAscii(path); }

    // Every file's addresses, before any record: a page names files walked after it.
    void Map() {
        std::string why;
        std::unique_ptr<Provenance> p = Provenance::OpenExisting(root_, &why);
        if (!why.empty() && skipped_) skipped_(why + ": the addresses are made from the paths");
        std::map<std::string, FileOrigin> pages;
        std::map<std::string, std::vector<FileOrigin>> resources;
        if (p) {
            for (auto& [path, o] : p->Pages()) pages[Key(path)] = o;
            for (auto& [path, o] : p->Resources()) resources[Key(path)] = o;
        }
        for (const ArchiveFile& f : files_) {
            const std::string abs = root_ + f.path;
            Source s;
            if (f.page) {
                if (auto it = pages.find(Key(f.path)); it != pages.end()) {
                    s.origins.push_back(it->second);
                } else {
                    // the address the engine's save noted, or one made from the path
                    FileOrigin o{f.path, SavedFromAddress(root_, abs.substr(0, abs.size() - 1)),
                                 Modified(f.read), ""};
                    if (o.address.empty()) o.address = MadeUp(f);
                    s.origins.push_back(o);
                }
            } else if (auto it = resources.find(Key(f.path)); it != resources.end()) {
                s.origins = it->second;
            } else {
                s.origins.push_back({f.path, MadeUp(f), Modified(f.read), ""});
            }
            sources_[Key(abs)] = std::move(s);
        }
    }

    // What the archive named such a file before it kept its origins.
    static std::string MadeUp(const ArchiveFile& f) {
        const std::size_t slash = f.path.find('/');
        return "http://" + ToLowerAscii(f.path.substr(0, slash)) + f.path.substr(slash);
    }

    static std::int64_t Modified(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime)
                                              : static_cast<std::int64_t>(std::time(nullptr));
    }

    // The address a resolved archive path stands under, "" for none.
    std::string AddressOf(const std::string& resolved) const {
        const auto it = sources_.find(Key(resolved));
        return it == sources_.end() ? std::string() : it->second.origins.front().address;
    }

    void File(const ArchiveFile& f) {
        const std::string abs = root_ + f.path;
        const Source& s = sources_.at(Key(abs));
        const std::string siteFolder = root_ + f.site + "/";
        if (f.page) {
            std::string html;
            ReadTextFile(f.read, html);
            const FileOrigin& o = s.origins.front();
            std::string site = SiteAddressOf(o.address, f.site);
            if (site.empty()) site = "http://" + ToLowerAscii(f.site) + "/";
            auto fix = [&](const std::string& ref) {
                const ArchiveReference a = ResolveArchiveReference(ref, siteFolder);
                if (!a.relative) return ref;
                if (const std::string to = AddressOf(a.resolved); !to.empty()) return to + a.suffix;
                // not archived: online, as the page had it
                if (a.inSite && !a.shared) return site + a.sitePath + a.suffix;
                return ref;
            };
            auto link = [&](const std::string& ref) {
                return fix(Trim(ref, " \t\r\n").empty() ? std::string("./") : ref);
            };
            const std::string bytes = RewritePageReferences(html, fix, link);
            const std::string type = o.contentType.empty() ? PageType(bytes) : o.contentType;
            Resource(o, type, &bytes, nullptr);
            out_.pages.push_back({o.address, o.when, TitleOf(html)});
            return;
        }
        const std::string folder = abs.substr(0, abs.rfind('/') + 1);
        if (EndsWith(ToLowerAscii(f.path), ".css")) {
            std::string css;
            ReadTextFile(f.read, css);
            const std::string bytes = FixCss(css, [&](const std::string& ref) {
                const ArchiveReference a = ResolveArchiveReference(ref, folder);
                const std::string to = a.relative ? AddressOf(a.resolved) : std::string();
                return to.empty() ? ref : to + a.suffix;
            });
            for (const FileOrigin& o : s.origins)
                Resource(o, o.contentType.empty() ? "text/css" : o.contentType, &bytes, nullptr);
            return;
        }
        OpenFile file(f.read);
        std::string head(512, '\0');
        const ssize_t n = ::pread(file.fd, head.data(), head.size(), 0);
        head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        for (const FileOrigin& o : s.origins)
            Resource(o, o.contentType.empty() ? ContentTypeOf(f.path, head) : o.contentType,
                     nullptr, &file);
    }

    // A resource record of bytes in hand or of a file read twice: once for
    // its digest, once into the record.
    void Resource(const FileOrigin& o, const std::string& type, const std::string* bytes,
                  OpenFile* file) {
        // the response as it came, where it is known and the file holds its body
        int status = 0;
        const std::string http =
            bytes ? std::string() : ResponseHead(o.responseHead, file ? file->size : 0, &status);
        Fields fields = {
            {"WARC-Target-URI", o.address},
            {"WARC-Date", IsoTime(o.when)},
            {"Content-Type", http.empty() ? type : "application/http; msgtype=response"}};
        std::string payload, block;
        if (bytes) {
            payload = block = "sha1:" + Sha1Base32(*bytes);
        } else {
            Digest p(EVP_sha1()), b(EVP_sha1());
            b.Add(http);
            file->Read([&](const char* data, std::size_t size) {
                p.Add(data, size);
                b.Add(data, size);
            });
            payload = "sha1:" + Base32(p.Bytes());
            block = "sha1:" + Base32(b.Bytes());
        }
        fields.emplace_back("WARC-Block-Digest", block);
        fields.emplace_back("WARC-Payload-Digest", payload);
        WarcIndexEntry e{o.address, o.when, type.substr(0, type.find(';')), payload, 0, 0, status};
        Record(http.empty() ? "resource" : "response", fields, http, bytes ? *bytes : std::string(),
               file, &e);
        ++out_.records;
    }

    // The block is prefix, then bytes or the file's.
    void Record(const std::string& type, Fields fields, const std::string& prefix,
                const std::string& bytes, OpenFile* file, WarcIndexEntry* entry = nullptr) {
        const std::uint64_t at = gz_.written();
        if (type == "warcinfo")
            fields.emplace_back("WARC-Block-Digest", "sha1:" + Sha1Base32(bytes));
        gz_.Begin();
        gz_.Add(WarcRecordHead(type, fields, prefix.size() + (file ? file->size : bytes.size())));
        gz_.Add(prefix);
        if (file)
            file->Read([&](const char* data, std::size_t size) { gz_.Add(data, size); });
        else
            gz_.Add(bytes);
        gz_.Add("\r\n\r\n", 4);
        gz_.End();
        if (entry) {
            entry->offset = at;
            entry->length = gz_.written() - at;
            out_.index.push_back(*entry);
        }
    }

    std::string root_;
    GzipMembers gz_;
    std::string name_;
    const WarcOptions& options_;
    const SkipNotice& skipped_;
    std::vector<ArchiveFile> files_;
    std::map<std::string, Source> sources_;  // by absolute path, lower case
    WarcWritten out_;
};

// A hidden file beside `file` for what becomes it; its descriptor open.
std::pair<std::string, int> TemporaryBeside(const std::string& file, const std::string& tag) {
    const std::size_t slash = file.rfind('/');
    const std::string dir = slash == npos ? "." : file.substr(0, slash);
    const std::string base = slash == npos ? file : file.substr(slash + 1);
    std::string name = dir + "/." + base + "." + tag + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(file, ErrorText(errno));
    return {name, fd};
}

std::string FileSha256(const std::string& path, std::uint64_t* size) {
    OpenFile f(path);
    Digest d(EVP_sha256());
    f.Read([&](const char* data, std::size_t n) { d.Add(data, n); });
    *size = f.size;
    return "sha256:" + Hex(d.Bytes());
}

}  // namespace

std::string RandomRecordId() {
    unsigned char b[16];
    for (std::size_t have = 0; have < sizeof b;) {
        const ssize_t n = ::getrandom(b + have, sizeof b - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("no random numbers: " + ErrorText(errno));
        have += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC's variant
    const std::string hex = Hex(std::string(reinterpret_cast<const char*>(b), sizeof b));
    return "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string Sha1Base32(const std::string& bytes) {
    Digest d(EVP_sha1());
    d.Add(bytes);
    return Base32(d.Bytes());
}

std::string WarcRecordHead(const std::string& type, const Fields& fields, std::uint64_t length) {
    std::string head =
        "WARC/1.1\r\nWARC-Type: " + type + "\r\nWARC-Record-ID: <" + RandomRecordId() + ">\r\n";
    for (const auto& [name, value] : fields) head += name + ": " + value + "\r\n";
    return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string ContentTypeOf(const std::string& path, const std::string& head) {
    const std::string lower = ToLowerAscii(path);
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html"},        {".htm", "text/html"},
        {".css", "text/css"},          {".js", "text/javascript"},
        {".json", "application/json"}, {".png", "image/png"},
        {".gif", "image/gif"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".svg", "image/svg+xml"},
        {".webp", "image/webp"},       {".avif", "image/avif"},
        {".ico", "image/x-icon"},      {".woff", "font/woff"},
        {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
        {".otf", "font/otf"},          {".eot", "application/vnd.ms-fontobject"},
        {".mp4", "video/mp4"},         {".webm", "video/webm"},
        {".mp3", "audio/mpeg"},        {".txt", "text/plain"},
        {".xml", "application/xml"},   {".class", "application/java-vm"}};
    for (const auto& [ext, type] : kTypes)
        if (EndsWith(lower, ext)) return type;
    // a name that says nothing: the first bytes may
    static const std::pair<std::string_view, const char*> kMagic[] = {
        {"\x89PNG", "image/png"},
        {"GIF8", "image/gif"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"wOFF", "font/woff"},
        {"wOF2", "font/woff2"},
        {"OTTO", "font/otf"},
        {std::string_view("\0\1\0\0", 4), "font/ttf"},
        {"%PDF", "application/pdf"}};
    for (const auto& [magic, type] : kMagic)
        if (head.compare(0, magic.size(), magic) == 0) return type;
    if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0)
        return "image/webp";
    return "application/octet-stream";
}

std::string SurtKey(const std::string& url) {
    std::string u = url.substr(0, url.find('#'));
    const std::size_t scheme = u.find("://");
    std::string rest = scheme == npos ? u : u.substr(scheme + 3);
    const std::size_t end = rest.find_first_of("/?");
    std::string host = ToLowerAscii(rest.substr(0, end));
    std::string path = end == npos ? "/" : rest.substr(end);
    if (path[0] == '?') path = "/" + path;
    if (const std::size_t at = host.rfind('@'); at != npos) host.erase(0, at + 1);
    std::string port;
    if (const std::size_t colon = host.rfind(':'); colon != npos && host.find(']') == npos) {
        port = host.substr(colon);
        host.erase(colon);
        if (port == ":80" || port == ":443") port.clear();
    }
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    std::vector<std::string> labels = SplitAt(host, ".");
    std::reverse(labels.begin(), labels.end());
    std::string key;
    for (const std::string& l : labels) key += (key.empty() ? "" : ",") + l;
    // the query's arguments in order, as the index sorts them
    std::string query;
    if (const std::size_t q = path.find('?'); q != npos) {
        std::vector<std::string> args = SplitAt(path.substr(q + 1), "&");
        std::sort(args.begin(), args.end());
        for (const std::string& a : args) query += (query.empty() ? "?" : "&") + a;
        path.erase(q);
    }
    return key + port + ")" + ToLowerAscii(path + query);
}

std::string CdxjLine(const WarcIndexEntry& e, const std::string& filename) {
    return SurtKey(e.url) + " " + TimeText(e.when, "%Y%m%d%H%M%S") +
           " {\"url\": " + JsonString(e.url) + ", \"mime\": " + JsonString(e.mime) +
           (e.status ? ", \"status\": \"" + std::to_string(e.status) + "\"" : std::string()) +
           ", \"digest\": " + JsonString(e.digest.substr(e.digest.find(':') + 1)) +
           ", \"length\": \"" + std::to_string(e.length) + "\", \"offset\": \"" +
           std::to_string(e.offset) + "\", \"filename\": " + JsonString(filename) + "}";
}

WarcWritten WriteWarc(const std::string& root, int fd, const std::string& name,
                      const WarcOptions& options, const SkipNotice& skipped) {
    return WarcWriter(root, fd, name, options, skipped).Run();
}

std::size_t ExportToWarc(const std::string& root, const std::string& file,
                         const SkipNotice& skipped, const WarcOptions& options) {
    RefuseWarcTarget(root, file);
    std::size_t n = 0;
    std::exception_ptr failed;
    CaseResolver resolver;
    try {
        AtomicWrite(file, resolver, [&](int fd) {
            try {
                n = WriteWarc(root, fd, file, options, skipped).records;
                return 0;
            } catch (...) {
                failed = std::current_exception();
                return EIO;
            }
        });
    } catch (const FileError&) {
        if (failed) std::rethrow_exception(failed);
        throw;
    }
    return n;
}

std::size_t ExportToWacz(const std::string& root, const std::string& file,
                         const SkipNotice& skipped, const WarcOptions& options) {
    RefuseWarcTarget(root, file);
    const std::string target = ResolveCase(file);
    auto [warcPath, warcFd] = TemporaryBeside(target, "warc");
    auto [zipPath, zipFd] = TemporaryBeside(target, "part");
    ::close(zipFd);
    zip_t* zip = nullptr;
    // nothing of a package cut short stays behind
    struct Cleanup {
        std::string warc, zip;
        zip_t** z;
        ~Cleanup() {
            if (*z) zip_discard(*z);
            ::unlink(warc.c_str());
            if (!zip.empty()) ::unlink(zip.c_str());
        }
    } cleanup{warcPath, zipPath, &zip};
    WarcWritten w;
    try {
        w = WriteWarc(root, warcFd, "data.warc.gz", options, skipped);
    } catch (...) {
        ::close(warcFd);
        throw;
    }
    if (::fsync(warcFd) != 0 || ::close(warcFd) != 0) throw FileError(warcPath, ErrorText(errno));

    std::sort(w.index.begin(), w.index.end(), [](const WarcIndexEntry& a, const WarcIndexEntry& b) {
        return std::make_pair(SurtKey(a.url), a.when) < std::make_pair(SurtKey(b.url), b.when);
    });
    std::string cdxj;
    for (const WarcIndexEntry& e : w.index) cdxj += CdxjLine(e, "data.warc.gz") + "\n";
    std::string pages =
        "{\"format\": \"json-pages-1.0\", \"id\": \"pages\", \"title\": \"All Pages\"}\n";
    for (const WarcPage& p : w.pages)
        pages += "{\"id\": " + JsonString(RandomRecordId().substr(9)) +
                 ", \"url\": " + JsonString(p.url) + ", \"ts\": " + JsonString(IsoTime(p.when)) +
                 ", \"title\": " + JsonString(p.title) + "}\n";

    std::uint64_t warcSize = 0;
    const std::string warcHash = FileSha256(warcPath, &warcSize);
    auto sha256 = [](const std::string& bytes) {
        Digest d(EVP_sha256());
        d.Add(bytes);
        return "sha256:" + Hex(d.Bytes());
    };
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    auto resource = [](const std::string& name, const std::string& path, const std::string& hash,
                       std::uint64_t bytes) {
        return "{\"name\": " + JsonString(name) + ", \"path\": " + JsonString(path) +
               ", \"hash\": " + JsonString(hash) + ", \"bytes\": " + std::to_string(bytes) + "}";
    };
    std::string package =
        "{\n  \"profile\": \"data-package\",\n  \"wacz_version\": \"1.1.1\",\n  \"title\": " +
        JsonString(target.substr(target.rfind('/') + 1)) +
        ",\n  \"created\": " + JsonString(IsoTime(now)) +
        ",\n  \"modified\": " + JsonString(IsoTime(now)) +
        ",\n  \"software\": " + JsonString(options.software) + ",\n";
    if (!w.pages.empty())
        package += "  \"mainPageUrl\": " + JsonString(w.pages.front().url) + ",\n";
    package += "  \"resources\": [\n    " +
               resource("data.warc.gz", "archive/data.warc.gz", warcHash, warcSize) + ",\n    " +
               resource("index.cdxj", "indexes/index.cdxj", sha256(cdxj), cdxj.size()) + ",\n    " +
               resource("pages.jsonl", "pages/pages.jsonl", sha256(pages), pages.size()) +
               "\n  ]\n}\n";
    const std::string digest =
        "{\"path\": \"datapackage.json\", \"hash\": " + JsonString(sha256(package)) + "}\n";

    int error = 0;
    zip = zip_open(zipPath.c_str(), ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw FileError(target, why);
    }
    auto fail = [&]() { throw FileError(target, zip_strerror(zip)); };
    // the WARC stored as it is: replay tools read its records where the index says
    auto add = [&](const char* name, zip_source_t* source, bool store) {
        if (!source) fail();
        const zip_int64_t at = zip_file_add(zip, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (at < 0) {
            zip_source_free(source);
            fail();
        }
        if (store &&
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0) != 0)
            fail();
    };
    add("archive/data.warc.gz", zip_source_file(zip, warcPath.c_str(), 0, -1), true);
    add("indexes/index.cdxj", zip_source_buffer(zip, cdxj.data(), cdxj.size(), 0), false);
    add("pages/pages.jsonl", zip_source_buffer(zip, pages.data(), pages.size(), 0), false);
    add("datapackage.json", zip_source_buffer(zip, package.data(), package.size(), 0), false);
    add("datapackage-digest.json", zip_source_buffer(zip, digest.data(), digest.size(), 0), false);
    if (zip_close(zip) != 0) fail();
    zip = nullptr;
    // as any file written anew: an old one's mode kept, else the user's mask
    struct stat old;
    mode_t mode;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = static_cast<mode_t>(0666 & ~mask);
    }
    ::chmod(zipPath.c_str(), mode);
    if (std::rename(zipPath.c_str(), target.c_str()) != 0)
        throw FileError(target, ErrorText(errno));
    cleanup.zip.clear();
    return w.pages.size();
}

}  // namespace vorlan
