// What the archiving code asks of a loaded page's document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {

class HtmlTags;

// A collection of elements; each item is the element's default value (the
// absolute address for links, empty for others).
struct ElementCollection {
    std::vector<std::string> items;
    std::int32_t length() const { return static_cast<std::int32_t>(items.size()); }
    const std::string& item(std::int32_t i) const { return items.at(static_cast<std::size_t>(i)); }
};

class IHTMLDocument {
  public:
    virtual ~IHTMLDocument() = default;
    virtual std::string title() const = 0;
    virtual void put_title(const std::string& title) = 0;
    virtual ElementCollection applets() const = 0;
    virtual ElementCollection images() const = 0;
    virtual ElementCollection scripts() const = 0;
    // `a` and `area` elements with an address, in document order.
    virtual ElementCollection links() const = 0;
    virtual ElementCollection getElementsByTagName(const std::string& tag) const = 0;

    // The title the page loaded with, whatever has been written since.
    virtual std::string LoadedTitle() const { return title(); }
    // links() without a copy, where the document keeps the collection.
    virtual const ElementCollection* HeldLinks() const { return nullptr; }
    // Whether HeldLinks() gives them, told without waiting for them.
    virtual bool HoldsLinks() const { return false; }
    // The tags of the markup this document was read from, when it was.
    virtual std::shared_ptr<const HtmlTags> SourceTags() const { return nullptr; }
    // The file those tags were read from, "" when none.
    virtual std::string SourceFile() const { return {}; }
};

}  // namespace vorlan
