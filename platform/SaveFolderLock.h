// Instances of the program that share one settings store take turns from
// writing the browser's "Save Directory" to the end of the save that reads
// it; otherwise one instance's save lands in another's page folder.
#pragma once

#include <chrono>
#include <string>

namespace vorlan {

class SaveFolderLock {
  public:
    // The lock beside the store: storePath + ".save-lock".
    explicit SaveFolderLock(std::string storePath);
    ~SaveFolderLock();
    SaveFolderLock(const SaveFolderLock&) = delete;
    SaveFolderLock& operator=(const SaveFolderLock&) = delete;

    // Waits for the turn, yielding to the message loop, at most `patience`.
    // Returns "" when held, else why not.
    std::string Acquire(std::chrono::milliseconds patience);
    void Release();
    bool held() const { return fd_ >= 0; }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace vorlan
