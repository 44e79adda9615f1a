#include "platform/html/cParsedDocument.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/Module1.h"
#include "platform/url/ResolveAddress.h"

namespace vorlan {

namespace {

std::string StripAsciiWhitespace(const std::string& s) {
    return Trim(s, " \t\n\f\r");
}

// The same in place, for a page's many link values.
void StripAsciiWhitespaceOf(std::string& s) {
    const std::size_t end = s.find_last_not_of(" \t\n\f\r");
    if (end == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(end + 1);
    s.erase(0, s.find_first_not_of(" \t\n\f\r"));
}

}  // namespace

cParsedDocument cParsedDocument::FromFile(const std::string& path) {
    std::string html;
    ReadTextFile(path, html);
    return cParsedDocument(std::move(html), FileAddress(path));
}

cParsedDocument::cParsedDocument(std::string html, const std::string& address)
    : tags_(std::make_shared<HtmlTags>(std::move(html))) {
    BaseAddress base(address);
    bool baseSeen = false, titleSeen = false;

    // counted by the names the tags hold, then kept by name
    std::unordered_map<std::string_view, std::int32_t> counts;
    for (const HtmlTag& t : tags_->tags()) {
        if (t.foreign) continue;
        ++counts[t.name];
        if (t.name == "title" && !titleSeen) {
            titleSeen = true;
            title_ = CollapseWhitespace(tags_->Text(t));
        } else if (t.name == "base" && !baseSeen) {
            if (const HtmlAttribute* href = t.Attribute("href")) {
                baseSeen = true;
                base.Rebase(StripAsciiWhitespace(tags_->Value(*href)));
            }
        } else if (t.name == "a" || t.name == "area") {
            if (const HtmlAttribute* href = t.Attribute("href")) {
                links_.items.push_back(tags_->Value(*href));
                StripAsciiWhitespaceOf(links_.items.back());
            }
        }
    }
    for (const auto& [name, count] : counts) tagCounts_.emplace(name, count);
    // a page has one of each, written or not
    for (const char* implied : {"html", "head", "body"}) tagCounts_[implied] = 1;

    // The BASE element governs every link, wherever it stands in the page:
    // the links are resolved once it is known.
    for (std::string& h : links_.items)
        if (!IsPlainWebAddress(h)) h = base.Resolve(h);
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
