/*
 * Takes from the flat list of tags what a page is asked for: its title, BASE address, tag counts
 * and link targets. The constructor gathers all but the links in one pass; MakeLinks makes a
 * second pass for those, either at the constructor's end or, with kLater, when its caller runs it.
 * In the latter case linksReady_ holds readers of the links back until they are complete.
 */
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
    // The end goes first, so that erasing the front moves fewer characters. A non-blank character
    // is known to exist here, so the second search cannot fail.
    s.erase(end + 1);
    s.erase(0, s.find_first_not_of(" \t\n\f\r"));
}

}  // namespace

cParsedDocument cParsedDocument::FromFile(const std::string& path) {
    std::string html;
    ReadTextFile(path, html);
    cParsedDocument document(std::move(html), FileAddress(path));
    document.ReadFrom(path);
    return document;
}

cParsedDocument::cParsedDocument(std::string html, const std::string& address, Links links)
    : tags_(std::make_shared<HtmlTags>(std::move(html))), address_(address) {
    bool titleSeen = false;
    // counted by the names the tags hold, then kept by name
    std::unordered_map<std::string_view, std::int32_t> counts;
    for (const HtmlTag& t : tags_->tags()) {
        // An svg's own title must not become the page's.
        if (t.foreign) continue;
        ++counts[t.name];
        if (t.name == "title" && !titleSeen) {
            titleSeen = true;
            title_ = CollapseWhitespace(tags_->Text(t));
        } else if (t.name == "base" && !baseSeen_) {
            // A BASE without href is passed over, so a later one that has it still counts.
            if (const HtmlAttribute* href = t.Attribute("href")) {
                baseSeen_ = true;
                baseHref_ = StripAsciiWhitespace(tags_->Value(*href));
            }
        }
    }
    for (const auto& [name, count] : counts) tagCounts_.emplace(name, count);
    // a page has one of each, written or not
    for (const char* implied : {"html", "head", "body"}) tagCounts_[implied] = 1;
    // A valid linksReady_ is how MakeLinks and HeldLinks tell kLater from kNow, so it is set
    // before the constructor returns.
    if (links == Links::kLater)
        linksReady_ = linksMade_.get_future().share();
    else
        MakeLinks();
}

void cParsedDocument::MakeLinks() {
    try {
        for (const HtmlTag& t : tags_->tags())
            if (!t.foreign && (t.name == "a" || t.name == "area"))
                if (const HtmlAttribute* href = t.Attribute("href")) {
                    links_.items.push_back(tags_->Value(*href));
                    StripAsciiWhitespaceOf(links_.items.back());
                }
        // The BASE element governs every link, wherever it stands in the page.
        BaseAddress base(address_);
        if (baseSeen_) base.Rebase(baseHref_);
        for (std::string& h : links_.items)
            if (!IsPlainWebAddress(h)) h = base.Resolve(h);
    } catch (...) {
        // With kNow the error reaches the constructor's caller.
        if (!linksReady_.valid()) throw;
        links_.items.clear();  // none rather than some, and never a wait without end
    }
    // Comes last, since waiting readers use links_ as soon as it is set. A second call would throw
    // here, the promise being already kept.
    if (linksReady_.valid()) linksMade_.set_value();
}

const ElementCollection* cParsedDocument::HeldLinks() const {
    if (linksReady_.valid()) linksReady_.wait();
    return &links_;
}

ElementCollection cParsedDocument::Tags(const std::string& lowerName) const {
    ElementCollection c;
    auto it = tagCounts_.find(lowerName);
    // Only the number of items means anything: three img tags give three empty strings.
    if (it != tagCounts_.end()) c.items.assign(static_cast<std::size_t>(it->second), "");
    return c;
}

ElementCollection cParsedDocument::getElementsByTagName(const std::string& tag) const {
    return Tags(ToLowerAscii(tag));
}

}  // namespace vorlan
