// The document of a saved page, parsed from its file with an HTML5 parser.
// Links are resolved as a browser resolves them: against the page's own BASE
// element when it has one, else against the file's address.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/HTMLDocument.h"
#include "platform/html/HtmlTags.h"

namespace vorlan {

class cParsedDocument : public IHTMLDocument {
  public:
    // kLater: the links are made by MakeLinks, on another thread say, and
    // links() and HeldLinks() wait for them; the rest is read at once.
    enum class Links { kNow, kLater };

    // Throws FileError when the file cannot be read.
    static cParsedDocument FromFile(const std::string& path);
    // html: the page's bytes; address: the address it was loaded from.
    cParsedDocument(std::string html, const std::string& address, Links links = Links::kNow);
    // Once, for a document read with kLater.
    void MakeLinks();

    std::string title() const override { return title_; }
    void put_title(const std::string& title) override { title_ = title; }
    ElementCollection applets() const override { return Tags("applet"); }
    ElementCollection images() const override { return Tags("img"); }
    ElementCollection scripts() const override { return Tags("script"); }
    ElementCollection links() const override { return *HeldLinks(); }
    const ElementCollection* HeldLinks() const override;
    bool HoldsLinks() const override { return true; }
    ElementCollection getElementsByTagName(const std::string& tag) const override;
    std::shared_ptr<const HtmlTags> SourceTags() const override { return tags_; }
    std::string SourceFile() const override { return file_; }
    // For a document made of a file's bytes: the path they were read from.
    void ReadFrom(const std::string& path) { file_ = path; }

  private:
    ElementCollection Tags(const std::string& lowerName) const;

    std::shared_ptr<const HtmlTags> tags_;
    std::string title_;
    std::map<std::string, std::int32_t> tagCounts_;
    std::string address_, baseHref_;  // what the links resolve against
    std::string file_;
    bool baseSeen_ = false;
    ElementCollection links_;
    std::promise<void> linksMade_;
    std::shared_future<void> linksReady_;  // valid while links may be in the making
};

}  // namespace vorlan
