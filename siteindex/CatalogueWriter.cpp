#include "siteindex/CatalogueWriter.h"

#include <stdexcept>
#include <utility>

namespace vorlan {

CatalogueWriter::CatalogueWriter(std::string root, Failed failed, Noted noted, int busyWaitMs)
    : root_(std::move(root)),
      failed_(std::move(failed)),
      noted_(std::move(noted)),
      busyWaitMs_(busyWaitMs),
      thread_([this] { Run(); }) {}

CatalogueWriter::~CatalogueWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CatalogueWriter::Record(CatalogueEntry entry, std::string html) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({std::move(entry), std::move(html)});
    }
    wake_.notify_all();
}

void CatalogueWriter::Prepare() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({{}, {}, true});
    }
    wake_.notify_all();
}

void CatalogueWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void CatalogueWriter::Run() {
    std::unique_ptr<ArchiveCatalogue> catalogue;  // this thread's own connection
    // why the catalogue could not be made ready: told with the next entry,
    // which does not wait for the file again
    std::string notReady;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopped with nothing left
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        try {
            if (!catalogue && !notReady.empty() && !job.openOnly)
                throw std::runtime_error(std::exchange(notReady, {}));
            if (!catalogue) {
                catalogue = std::make_unique<ArchiveCatalogue>(root_, busyWaitMs_);
                if (std::string note = catalogue->TakeNote(); !note.empty() && noted_) noted_(note);
            }
            if (job.openOnly)
                notReady.clear();
            else if (job.html.empty())
                catalogue->Record(job.entry);
            else
                catalogue->Record(job.entry, std::move(job.html));
        } catch (const std::exception& e) {
            catalogue.reset();  // opened afresh for the next one
            if (job.openOnly)
                notReady = e.what();
            else if (failed_)
                failed_(job.entry, e.what());
        }
        std::string().swap(job.html);  // before the flush returns
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

}  // namespace vorlan
