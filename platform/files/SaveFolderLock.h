// Instances of the program that share one settings store take turns from
// writing the browser's "Save Directory" to the end of the save that reads
// it; otherwise one instance's save lands in another's page folder.
#pragma once

#include <chrono>
#include <string>

namespace vorlan {

// How a wait for an exclusive lock (flock) on an open file ended.
enum class LockWait { kHeld, kBusy, kUnsupported };
// Tries to lock fd until it is held or patience has passed, yielding
// between tries; kUnsupported leaves the system's error number in *error.
LockWait LockWithin(int fd, std::chrono::milliseconds patience, int* error);

class SaveFolderLock {
  public:
    // Why a save gave up waiting for another instance's turn to end.
    static constexpr const char* kBusyMessage =
        "Another Web Vorlan kept its save going for too long.";

    // The lock beside the store: storePath + ".save-lock".
    explicit SaveFolderLock(std::string storePath);
    ~SaveFolderLock();
    SaveFolderLock(const SaveFolderLock&) = delete;
    SaveFolderLock& operator=(const SaveFolderLock&) = delete;

    // Takes the turn when no other instance has it: "" when held, else why
    // not; *busy tells that another instance has it now, worth another try.
    std::string TryAcquire(bool* busy);
    // Waits for the turn, yielding at each try, at most `patience`.
    // Returns "" when held, else why not.
    std::string Acquire(std::chrono::milliseconds patience);
    void Release();
    bool held() const { return fd_ >= 0; }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace vorlan
