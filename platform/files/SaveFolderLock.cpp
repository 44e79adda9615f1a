#include "platform/files/SaveFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/files/Module1.h"

namespace vorlan {

SaveFolderLock::SaveFolderLock(std::string storePath)
    : path_(std::move(storePath) + ".save-lock") {}

SaveFolderLock::~SaveFolderLock() {
    Release();
}

std::string SaveFolderLock::TryAcquire(bool* busy) {
    *busy = false;
    if (fd_ >= 0) return {};
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return "The save lock " + path_ + " cannot be opened: " + ErrorText(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return {};
    }
    const int e = errno;
    ::close(fd);
    *busy = e == EWOULDBLOCK || e == EINTR;
    return *busy ? kBusyMessage : "The save lock " + path_ + " cannot be taken: " + ErrorText(e);
}

std::string SaveFolderLock::Acquire(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        bool busy = false;
        std::string why = TryAcquire(&busy);
        if (!busy || std::chrono::steady_clock::now() > until) return why;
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
