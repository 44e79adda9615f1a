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
    using Failed = std::function<void(const CatalogueEntry& entry, const std::string& why)>;
    using Noted = std::function<void(const std::string& note)>;

    // failed: told which entry could not be recorded and why; noted: what
    // opening the catalogue did that the user should hear of (a file of
    // another program set aside). Both on the writer's thread.
    CatalogueWriter(std::string root, Failed failed, Noted noted = {},
                    int busyWaitMs = ArchiveCatalogue::kBusyWaitMs);
    // Records what was queued, then ends.
    ~CatalogueWriter();
    CatalogueWriter(const CatalogueWriter&) = delete;
    CatalogueWriter& operator=(const CatalogueWriter&) = delete;

    // html: the offline copy's markup when at hand, which saves reading
    // the file again; "" reads it.
    void Record(CatalogueEntry entry, std::string html = {});
    // The text of the page whose entry comes next, from its saved copy's
    // tags, indexed while the page is rewritten (ArchiveCatalogue::Stage);
    // nothing is told of it.
    void Stage(std::string title, std::shared_ptr<const HtmlTags> tags);
    // Opens the catalogue on the writer's thread unless it is open, so that
    // the next entry does not wait for that; what fails is tried again, and
    // told, with that entry.
    void Prepare();
    // Returns once everything queued before it is recorded.
    void Flush();

  private:
    void Run();

    std::string root_;
    Failed failed_;
    Noted noted_;
    int busyWaitMs_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    struct Job {
        CatalogueEntry entry;
        std::string html;
        bool openOnly = false;
        std::shared_ptr<const HtmlTags> staged;  // a text to stage, titled entry.title
    };
    std::deque<Job> queue_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace vorlan
