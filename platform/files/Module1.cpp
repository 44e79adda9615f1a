#include "platform/files/Module1.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "platform/files/AtomicWrite.h"

namespace vorlan {

namespace {

std::function<void()>& YieldHookSlot() {
    static std::function<void()> hook;
    return hook;
}

thread_local bool noYields = false;

[[noreturn]] void ThrowErrno(const std::string& path) {
    throw FileError(path, ErrorText(errno));
}

int OpenForReading(const std::string& path, CaseResolver& resolver) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        bool exists;
        const std::string resolved = resolver.ResolveMissing(path, exists);
        if (exists)
            fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
        else
            errno = ENOENT;
    }
    return fd;
}

std::string ReadWhole(const std::string& path, CaseResolver& resolver) {
    int fd = OpenForReading(path, resolver);
    if (fd < 0) ThrowErrno(path);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        throw FileError(path, ErrorText(e));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw FileError(path, ErrorText(EISDIR));
    }
    std::string out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        // one byte more than the size shows whether the file has grown
        const bool atSize = st.st_size > 0 && got == static_cast<std::size_t>(st.st_size);
        if (got == out.size()) out.resize(out.size() + (atSize ? 1 : 65536));
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            throw FileError(path, ErrorText(e));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

bool HoldsBytes(const std::string& path, const Bytes& bytes) {
    CaseResolver resolver;
    return HoldsText(path,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     resolver);
}

template <typename Test>
void CopyMatchingFiles(const std::string& src, const std::string& dst, Test test) {
    // The listing is taken whole first: the yields below may run other copies.
    std::vector<std::string> names;
    for (const FolderEntry& e : ListFolder(src))
        if (!e.isFolder) names.push_back(e.name);
    for (const std::string& name : names) {
        Yield();
        if (test(name)) {
            Yield();
            Bytes bytes;
            ReadFileBytes(src + name, bytes);
            // Every page of a site brings the same logos along: a target that
            // already holds these bytes is left as it is.
            if (!HoldsBytes(dst + name, bytes)) WriteFileBytes(dst + name, bytes);
            bytes = Bytes();
        }
        Yield();
        Yield();
    }
}

}  // namespace

bool HoldsText(const std::string& path, std::string_view bytes, CaseResolver& resolver) {
    bool exists;
    const std::string resolved = resolver.Resolve(path, exists);
    struct stat st;
    // a size of its own tells without reading
    if (!exists || ::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != bytes.size())
        return false;
    try {
        return ReadWhole(resolved, resolver) == bytes;
    } catch (const FileError&) {
        return false;
    }
}

FileError::FileError(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), path_(path) {}

std::string ErrorText(int number) {
    char buf[256];
    return ::strerror_r(number, buf, sizeof buf);  // the GNU form: a message, never null
}

void SetYieldHook(std::function<void()> hook) {
    YieldHookSlot() = std::move(hook);
}

void Yield() {
    if (noYields) return;
    if (auto& hook = YieldHookSlot()) hook();
}

NoYieldsHere::NoYieldsHere() : before_(noYields) {
    noYields = true;
}

NoYieldsHere::~NoYieldsHere() {
    noYields = before_;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buf(16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string ResolvedFolder(const std::string& path) {
    std::error_code ec;
    const auto c = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    std::string s = ResolveCase(ec ? path : c.string());
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool IsFolder(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    return ::stat(ResolveCase(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    return ::stat(ResolveCase(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    return ::stat(ResolveCase(path).c_str(), &st) == 0;
}

void CreateFolder(const std::string& path) {
    const std::string resolved = ResolveCase(path);
    if (::mkdir(resolved.c_str(), 0777) == 0) return;
    int e = errno;
    if (e == EEXIST && IsFolder(resolved)) return;
    throw FileError(path, ErrorText(e));
}

void CreateFolders(const std::string& path, CaseResolver* resolver) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string level = path.substr(0, end);
        if (!level.empty() && !IsFolder(level)) {
            CreateFolder(level);
            if (resolver) resolver->Added(ResolveCase(level));
        }
        if (end == std::string::npos) return;
    }
}

std::int16_t SecondsApart(const std::string& a, const std::string& b) {
    auto seconds = [](const std::string& t) -> std::int64_t {
        std::int64_t parts[3];
        std::size_t pos = 0;
        for (int i = 0; i < 3; ++i) {
            if (pos > t.size()) throw TimeFormatError("not a time of day: " + t);
            std::size_t end = t.find(':', pos);
            if (end == std::string::npos) end = t.size();
            if (i < 2 && end == t.size()) throw TimeFormatError("not a time of day: " + t);
            std::string_view piece(t.data() + pos, end - pos);
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
            std::int32_t v = 0;
            auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
            if (piece.empty() || ec != std::errc() || p != piece.data() + piece.size())
                throw TimeFormatError("not a time of day: " + t);
            parts[i] = v;
            pos = end + 1;
        }
        return parts[0] * 3600 + parts[1] * 60 + parts[2];
    };
    std::int64_t d = seconds(a) - seconds(b);
    if (d < 0) d = -d;
    if (d > 32767) throw TimeOverflowError("times too far apart: " + a + ", " + b);
    return static_cast<std::int16_t>(d);
}

std::string ReadTextFile(const std::string& path, std::string& text) {
    CaseResolver resolver;
    return ReadTextFile(path, text, resolver);
}

std::string ReadTextFile(const std::string& path, std::string& text, CaseResolver& resolver) {
    text = ReadWhole(path, resolver);
    return text;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    CaseResolver resolver;
    WriteTextFile(path, text, resolver);
}

void WriteTextFile(const std::string& path, const std::string& text, CaseResolver& resolver) {
    AtomicWrite(path, text.data(), text.size(), resolver);
}

bool CreateTextFile(const std::string& path, const std::string& text, CaseResolver& resolver) {
    return AtomicWrite(path, text.data(), text.size(), resolver, Existing::kKeep);
}

Bytes ReadFileBytes(const std::string& path, Bytes& bytes) {
    CaseResolver resolver;
    std::string s = ReadWhole(path, resolver);
    bytes.assign(s.begin(), s.end());
    return bytes;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    CaseResolver resolver;
    AtomicWrite(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(), resolver);
}

void CopyFileBytes(const std::string& src, const std::string& dst, CaseResolver& resolver) {
    int in = OpenForReading(src, resolver);
    if (in < 0) ThrowErrno(src);
    struct stat st;
    const int e = ::fstat(in, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (e != 0) {
        ::close(in);
        throw FileError(src, ErrorText(e));
    }
    try {
        AtomicWrite(dst, resolver, [&](int out) {
            // The kernel copies the bytes; a read error surfaces as the
            // write's error, so the target is never replaced by a short copy.
            for (;;) {
                ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
                if (n == 0) return 0;
                if (n > 0) continue;
                if (errno == EINTR) continue;
                if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                    return errno;
                char buf[65536];
                for (;;) {
                    ssize_t r = ::read(in, buf, sizeof buf);
                    if (r < 0 && errno == EINTR) continue;
                    if (r < 0) return errno;
                    if (r == 0) return 0;
                    if (const int e = WriteAll(out, buf, static_cast<std::size_t>(r))) return e;
                }
            }
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

void CopyImageFiles(const std::string& src, const std::string& dst) {
    CopyMatchingFiles(src, dst, [](const std::string&) { return true; });
}

void CopyScriptFiles(const std::string& src, const std::string& dst) {
    CopyMatchingFiles(src, dst, [](const std::string& name) {
        return name.find("vbs") != std::string::npos || name.find("js") != std::string::npos;
    });
}

std::string FirstSubfolder(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(ResolveCase(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code kind;
        // a link to a folder is none of the page's own: its caller would copy
        // pictures from wherever it leads into the archive
        if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
        std::string name = TrimAtNull(it->path().filename().string());
        bool wordStart = true;
        for (char& c : name) {
            c = wordStart ? UpperAscii(c) : LowerAscii(c);
            wordStart = (c == ' ' || c == '\t');
        }
        return name;
    }
    return {};
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(ResolveCase(folder), ec);
    if (ec) throw FileError(folder, ec.message());
    std::vector<FolderEntry> out;
    for (const std::filesystem::directory_iterator end; it != end;) {
        const std::string name = it->path().filename().string();
        std::error_code gone;  // an entry gone meanwhile is no error of the listing
        const auto st = it->symlink_status(gone);
        if (!gone && name[0] != '.') {  // hidden files left out
            if (std::filesystem::is_directory(st)) {
                out.push_back({name, true});
            } else if (std::filesystem::is_regular_file(st) ||
                       (std::filesystem::is_symlink(st) &&
                        std::filesystem::is_regular_file(it->status(gone)) && !gone)) {
                // a link to a folder is left out: following it could loop
                out.push_back({name, false});
            }
        }
        it.increment(ec);
        if (ec) throw FileError(folder, ec.message());
    }
    return out;
}

bool IsSafeName(const std::string& name, std::size_t extra) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.size() + extra <= kMaxNameLength;
}

}  // namespace vorlan
