#include "platform/html/SavedCopy.h"

#include <chrono>

#include "platform/files/Module1.h"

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
    if (reading_.valid()) reading_.wait();
}

void SavedCopy::Open(const std::string& path) {
    path_ = path;
    document_.reset();
    if (reading_.valid()) reading_.wait();
    reading_ = std::async(std::launch::async, Read, path);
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
