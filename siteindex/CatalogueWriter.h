// Records offline copies in the catalogue on a thread of its own: reading a
// page's text into the full-text index costs a few milliseconds, which the
// save of the next page need not wait for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "siteindex/ArchiveCatalogue.h"

namespace vorlan {

class CatalogueWriter {
  public:
    // failed: told why an entry could not be recorded, on the writer's thread.
    CatalogueWriter(std::string root, std::function<void(const std::string&)> failed);
    // Records what was queued, then ends.
    ~CatalogueWriter();
    CatalogueWriter(const CatalogueWriter&) = delete;
    CatalogueWriter& operator=(const CatalogueWriter&) = delete;

    void Record(CatalogueEntry entry);
    // Returns once everything queued before it is recorded.
    void Flush();

  private:
    void Run();

    std::string root_;
    std::function<void(const std::string&)> failed_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<CatalogueEntry> queue_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace vorlan
