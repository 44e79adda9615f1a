#include "platform/SaveFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/Module1.h"

namespace vorlan {

SaveFolderLock::SaveFolderLock(std::string storePath)
    : path_(std::move(storePath) + ".save-lock") {}

SaveFolderLock::~SaveFolderLock() {
    Release();
}

std::string SaveFolderLock::Acquire(std::chrono::milliseconds patience) {
    if (fd_ >= 0) return {};
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return "The save lock " + path_ + " cannot be opened: " + ErrorText(errno);
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return {};
        }
        const int e = errno;
        if ((e != EWOULDBLOCK && e != EINTR) || std::chrono::steady_clock::now() > until) {
            ::close(fd);
            return e == EWOULDBLOCK
                       ? "Another Web Vorlan kept its save going for too long."
                       : "The save lock " + path_ + " cannot be taken: " + ErrorText(e);
        }
        Yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SaveFolderLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace vorlan
