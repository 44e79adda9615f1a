#include "siteindex/CatalogueWriter.h"

#include <stdexcept>
#include <utility>

#include "platform/html/HtmlTags.h"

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
        queue_.push_back({std::move(entry), std::move(html), false, nullptr});
    }
    wake_.notify_all();
}

void CatalogueWriter::Stage(std::string title, std::shared_ptr<const HtmlTags> tags) {
    if (!tags || tags->source().empty()) return;  // no copy was read: no entry follows
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Job job;
        job.entry.title = std::move(title);
        job.staged = std::move(tags);
        queue_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void CatalogueWriter::Prepare() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({{}, {}, true, nullptr});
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
        if (job.staged) {
            // only into a catalogue open already (see Prepare): what fails
            // is the entry's to tell
            try {
                if (catalogue) catalogue->Stage(job.entry.title, *job.staged);
            } catch (const std::exception&) {
                // the entry's own text is indexed with it
            }
        } else {
            try {
                if (!catalogue && !notReady.empty() && !job.openOnly)
                    throw std::runtime_error(std::exchange(notReady, {}));
                if (!catalogue) {
                    catalogue = std::make_unique<ArchiveCatalogue>(root_, busyWaitMs_);
                    if (std::string note = catalogue->TakeNote(); !note.empty() && noted_)
                        noted_(note);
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
        }
        std::string().swap(job.html);  // both before the flush returns
        job.staged.reset();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

}  // namespace vorlan
