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

LockWait LockWithin(int fd, std::chrono::milliseconds patience, int* error) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockWait::kHeld;
        const int e = errno;
        if (e != EWOULDBLOCK && e != EINTR) {
            *error = e;
            return LockWait::kUnsupported;
        }
        if (std::chrono::steady_clock::now() >= until) return LockWait::kBusy;
        Yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string SaveFolderLock::TryAcquire(bool* busy) {
    *busy = false;
    std::string why = Acquire(std::chrono::milliseconds(0));
    *busy = why == kBusyMessage;
    return why;
}

std::string SaveFolderLock::Acquire(std::chrono::milliseconds patience) {
    if (fd_ >= 0) return {};
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return "The save lock " + path_ + " cannot be opened: " + ErrorText(errno);
    int e = 0;
    const LockWait got = LockWithin(fd, patience, &e);
    if (got == LockWait::kHeld) {
        fd_ = fd;
        return {};
    }
    ::close(fd);
    return got == LockWait::kBusy ? kBusyMessage
                                  : "The save lock " + path_ + " cannot be taken: " + ErrorText(e);
}

void SaveFolderLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace vorlan
