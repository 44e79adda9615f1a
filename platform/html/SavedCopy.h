// The document of the saved copy a hidden browser opens, read from its file:
// parsed on a thread of its own from the moment it is opened, so that it is
// ready by the time the rewrite asks for it.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "platform/html/cParsedDocument.h"

namespace vorlan {

class SavedCopy {
  public:
    SavedCopy() = default;
    ~SavedCopy();
    SavedCopy(const SavedCopy&) = delete;
    SavedCopy& operator=(const SavedCopy&) = delete;

    void Open(const std::string& path);
    // The copy opened last; an empty page when its file cannot be read.
    // Waits for its reading when that has not ended (see Ready()).
    IHTMLDocument* Document();
    // Document() would not wait.
    bool Ready() const;

  private:
    std::string path_;
    std::unique_ptr<cParsedDocument> document_;
    std::future<std::unique_ptr<cParsedDocument>> reading_;
    std::future<void> working_;  // the thread reading the copy, until it has made its links
};

}  // namespace vorlan
