#include "platform/html/SavedCopy.h"

#include <chrono>

#include "platform/files/Module1.h"
#include "platform/url/ResolveAddress.h"

namespace vorlan {

namespace {

std::unique_ptr<cParsedDocument> Read(const std::string& path) {
    try {
        return std::make_unique<cParsedDocument>(cParsedDocument::FromFile(path));
    } catch (const FileError&) {
        return nullptr;
    }
}

}  // namespace

SavedCopy::~SavedCopy() {
    if (working_.valid()) working_.wait();
}

void SavedCopy::Open(const std::string& path) {
    // the thread may still be making the links of the document it handed over
    if (working_.valid()) working_.wait();
    path_ = path;
    document_.reset();
    // The document is handed over as soon as its tags are read; its links
    // are made after, on the same thread, and waited for by whoever asks.
    auto reading = std::make_shared<std::promise<std::unique_ptr<cParsedDocument>>>();
    reading_ = reading->get_future();
    working_ = std::async(std::launch::async, [reading, path] {
        std::unique_ptr<cParsedDocument> document;
        try {
            std::string html;
            ReadTextFile(path, html);
            document = std::make_unique<cParsedDocument>(std::move(html), FileAddress(path),
                                                         cParsedDocument::Links::kLater);
            document->ReadFrom(path);
        } catch (...) {  // the file cannot be read: Document() tries again
            reading->set_value(nullptr);
            return;
        }
        cParsedDocument& handed = *document;
        reading->set_value(std::move(document));
        handed.MakeLinks();  // kept until this thread is waited for
    });
}

bool SavedCopy::Ready() const {
    return document_ || !reading_.valid() ||
           reading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

IHTMLDocument* SavedCopy::Document() {
    if (!document_ && reading_.valid()) document_ = reading_.get();
    if (!document_) document_ = Read(path_);
    if (!document_) document_ = std::make_unique<cParsedDocument>("", "about:blank");
    return document_.get();
}

}  // namespace vorlan
