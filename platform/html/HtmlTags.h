// The start tags of a page's markup, read in one pass as an HTML5 tokenizer
// reads them: comments, raw text (script, style, title, textarea...), and
// svg and math content are told apart, and attribute values keep where they
// stand in the text so they can be edited in place. A tree builder costs
// several times as much on a large page, and what the archive needs of a
// page (its tags and their attributes) does not depend on the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlan {

struct HtmlAttribute {
    std::string name;             // in lower case
    std::size_t nameAt = 0;       // where the name starts in the text
    std::size_t valueAt = 0;      // the value as written, quotes included
    std::size_t valueLength = 0;  // 0 when the attribute has no value
    std::size_t rawAt = 0;        // the value as written, without its quotes
    std::size_t rawLength = 0;
};

struct HtmlTag {
    std::string name;                       // in lower case
    bool foreign = false;                   // an svg or math element, outside their HTML islands
    std::vector<HtmlAttribute> attributes;  // the first of a repeated name only
    // The contents of a raw-text element (script, style, title, textarea,
    // ...), as written; textAt is npos for other elements.
    std::size_t textAt = std::string::npos;
    std::size_t textLength = 0;

    const HtmlAttribute* Attribute(std::string_view lowerName) const;
};

class HtmlTags {
  public:
    // kText keeps of the tags only the title's, without its attributes, for
    // whoever needs no more than the page's title and text: a page's tags
    // are not made at all.
    enum class Reading { kWhole, kText };
    // A text of more than pieceBytes is read in as many pieces at once, at
    // most kScanPieces; a piece whose start the reading before it does not
    // reach as read ahead is read again in turn.
    static constexpr std::size_t kScanPieces = 4;
    static constexpr std::size_t kPieceBytes = std::size_t{128} * 1024;
    explicit HtmlTags(std::string html, Reading reading = Reading::kWhole,
                      std::size_t pieceBytes = kPieceBytes);
    HtmlTags(const HtmlTags&) = delete;
    HtmlTags& operator=(const HtmlTags&) = delete;

    const std::string& source() const { return source_; }
    const std::vector<HtmlTag>& tags() const { return tags_; }

    // An attribute's value as the DOM holds it: character references
    // decoded, line ends made "\n".
    std::string Value(const HtmlAttribute& a) const;
    // A raw-text element's contents; for title and textarea with their
    // character references decoded.
    std::string Text(const HtmlTag& t) const;
    // The page's text as a reader sees it: outside tags, comments, scripts,
    // style sheets and the title, references decoded, blanks collapsed.
    std::string VisibleText() const;

  private:
    void Scan(Reading reading, std::size_t pieceBytes);

    std::string source_;
    std::vector<HtmlTag> tags_;
    std::vector<std::pair<std::size_t, std::size_t>> texts_;  // where, how long
};

}  // namespace vorlan
