// The document of a saved page, parsed from its file with an HTML5 parser.
// Links are resolved as a browser resolves them: against the page's own BASE
// element when it has one, else against the file's address.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/engine/HTMLDocument.h"
#include "platform/html/HtmlTags.h"

namespace vorlan {

class cParsedDocument : public IHTMLDocument {
  public:
    // Throws FileError when the file cannot be read.
    static cParsedDocument FromFile(const std::string& path);
    // html: the page's bytes; address: the address it was loaded from.
    cParsedDocument(std::string html, const std::string& address);

    std::string title() const override { return title_; }
    void put_title(const std::string& title) override { title_ = title; }
    ElementCollection applets() const override { return Tags("applet"); }
    ElementCollection images() const override { return Tags("img"); }
    ElementCollection scripts() const override { return Tags("script"); }
    ElementCollection links() const override { return links_; }
    const ElementCollection* HeldLinks() const override { return &links_; }
    ElementCollection getElementsByTagName(const std::string& tag) const override;
    std::shared_ptr<const HtmlTags> SourceTags() const override { return tags_; }

  private:
    ElementCollection Tags(const std::string& lowerName) const;

    std::shared_ptr<const HtmlTags> tags_;
    std::string title_;
    std::map<std::string, std::int32_t> tagCounts_;
    ElementCollection links_;
};

}  // namespace vorlan
