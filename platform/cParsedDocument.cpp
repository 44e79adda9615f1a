#include "platform/cParsedDocument.h"

#include <gumbo.h>

#include <QUrl>
#include <vector>

#include "platform/Module1.h"

namespace vorlan {

namespace {

std::string TagName(const GumboElement& el) {
    if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    return ToLowerAscii(std::string(piece.data, piece.length));
}

std::string TextOf(const GumboNode* node) {
    std::string out;
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
        out += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboVector& kids = node->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i)
            out += TextOf(static_cast<const GumboNode*>(kids.data[i]));
    }
    return out;
}

std::string StripAsciiWhitespace(std::string s) {
    const char* ws = " \t\n\f\r";
    s.erase(0, s.find_first_not_of(ws));
    s.erase(s.find_last_not_of(ws) + 1);
    return s;
}

std::string CollapseWhitespace(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            out += c;
            space = false;
        }
    }
    return out;
}

}  // namespace

cParsedDocument cParsedDocument::FromFile(const std::string& path) {
    std::string html;
    ReadTextFile(path, html);
    return cParsedDocument(html, QUrl::fromLocalFile(QString::fromStdString(path))
                                     .toString(QUrl::FullyEncoded)
                                     .toStdString());
}

cParsedDocument::cParsedDocument(const std::string& html, const std::string& address) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    QUrl base = QUrl(QString::fromStdString(address));
    bool baseSeen = false, titleSeen = false;
    std::vector<std::string> hrefs;

    // Iterative walk in document order; saved pages can nest deeply.
    std::vector<const GumboNode*> stack{out->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& el = node->v.element;
        std::string name = TagName(el);
        ++tagCounts_[name];
        if (name == "title" && !titleSeen) {
            titleSeen = true;
            title_ = CollapseWhitespace(TextOf(node));
        } else if (name == "base" && !baseSeen) {
            if (const GumboAttribute* href = gumbo_get_attribute(&el.attributes, "href")) {
                baseSeen = true;
                base =
                    base.resolved(QUrl(QString::fromStdString(StripAsciiWhitespace(href->value))));
            }
        } else if (name == "a" || name == "area") {
            if (const GumboAttribute* href = gumbo_get_attribute(&el.attributes, "href"))
                hrefs.push_back(StripAsciiWhitespace(href->value));
        }
        for (unsigned i = el.children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(el.children.data[i - 1]));
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);

    // The BASE element governs every link, wherever it stands in the page.
    for (const std::string& h : hrefs) {
        QUrl resolved = base.resolved(QUrl(QString::fromStdString(h)));
        links_.items.push_back(resolved.toString(QUrl::FullyEncoded).toStdString());
    }
}

ElementCollection cParsedDocument::Tags(const std::string& lowerName) const {
    ElementCollection c;
    auto it = tagCounts_.find(lowerName);
    if (it != tagCounts_.end()) c.items.assign(static_cast<std::size_t>(it->second), "");
    return c;
}

ElementCollection cParsedDocument::getElementsByTagName(const std::string& tag) const {
    return Tags(ToLowerAscii(tag));
}

}  // namespace vorlan
