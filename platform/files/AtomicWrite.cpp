#include "platform/files/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/files/Module1.h"

namespace vorlan {

namespace {

[[noreturn]] void ThrowErrno(const std::string& path) {
    throw FileError(path, ErrorText(errno));
}

mode_t NewFileMode() {
    static const mode_t mode = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The new content goes into a file with no name yet, named once it is
// complete; a file system without unnamed files gets a hidden temporary.
bool AtomicWrite(const std::string& path, CaseResolver& resolver, const FillFile& fill,
                 Existing existing) {
    const bool keep = existing == Existing::kKeep;
    struct stat old;
    bool existed = ::stat(path.c_str(), &old) == 0;
    bool twin = false;
    const std::string target = existed ? path : resolver.ResolveMissing(path, twin);
    if (twin) existed = ::stat(target.c_str(), &old) == 0;
    if (existed && keep) return false;
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "./" : target.substr(0, slash + 1);

    std::string tmp;
    bool named = false;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowErrno(path);
        tmp = dir + ".vorlan-XXXXXX";  // a file system without unnamed files
        fd = ::mkstemp(tmp.data());
        if (fd < 0) ThrowErrno(path);
        named = true;
    }
    int err = fill(fd);  // 0 when every byte is written
    if (err == 0 && (existed || named))
        ::fchmod(fd, existed ? (old.st_mode & 07777) : NewFileMode());
    if (err == 0 && !named) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (!existed &&
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            // named in place
        } else if (!existed && errno != EEXIST) {
            err = errno;
        } else if (keep) {  // another writer named it first
            ::close(fd);
            return false;
        } else {
            const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
            for (int attempt = 0;; ++attempt) {
                tmp = dir + ".vorlan-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) +
                      "-" + std::to_string(attempt);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                    named = true;
                    break;
                }
                if (errno != EEXIST || attempt > 100) {
                    err = errno;
                    break;
                }
            }
        }
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    bool lost = false;  // kept: another writer named it first
    if (err == 0 && named && keep) {
        // a link, unlike a rename, never replaces
        if (::link(tmp.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST)
                lost = true;
            else
                err = errno;
        }
        ::unlink(tmp.c_str());
        named = false;
    } else if (err == 0 && named && ::rename(tmp.c_str(), target.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        if (named) ::unlink(tmp.c_str());
        throw FileError(path, ErrorText(err));
    }
    if (lost) return false;
    resolver.Added(target);
    return true;
}

bool AtomicWrite(const std::string& path, const char* data, std::size_t size,
                 CaseResolver& resolver, Existing existing) {
    return AtomicWrite(
        path, resolver, [&](int fd) { return WriteAll(fd, data, size); }, existing);
}

}  // namespace vorlan
