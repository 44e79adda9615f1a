// Any markup: no crash, every place the scan reports lies inside the text
// and names what it says it names, decoding stays within it, a reading in
// pieces reads what a reading in one does, and a reading for the text alone
// finds the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/html/HtmlTags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    vorlan::HtmlTags t(html, vorlan::HtmlTags::Reading::kWhole, std::string::npos);
    const vorlan::HtmlTags pieces(html, vorlan::HtmlTags::Reading::kWhole, 1);
    if (pieces.tags().size() != t.tags().size()) std::abort();
    for (std::size_t k = 0; k < t.tags().size(); ++k) {
        const vorlan::HtmlTag &a = t.tags()[k], &b = pieces.tags()[k];
        if (a.name != b.name || a.foreign != b.foreign || a.textAt != b.textAt ||
            a.textLength != b.textLength || a.attributes.size() != b.attributes.size())
            std::abort();
        for (std::size_t m = 0; m < a.attributes.size(); ++m)
            if (a.attributes[m].nameAt != b.attributes[m].nameAt ||
                a.attributes[m].valueAt != b.attributes[m].valueAt ||
                a.attributes[m].valueLength != b.attributes[m].valueLength)
                std::abort();
    }
    if (pieces.VisibleText() != t.VisibleText()) std::abort();
    std::size_t last = 0;
    for (const vorlan::HtmlTag& tag : t.tags()) {
        if (tag.name.empty()) std::abort();
        for (const vorlan::HtmlAttribute& a : tag.attributes) {
            if (a.nameAt < last || a.nameAt + a.name.size() > size) std::abort();
            if (a.valueLength > 0) {
                if (a.valueAt < a.nameAt + a.name.size() || a.valueAt + a.valueLength > size)
                    std::abort();
                const char q = html[a.valueAt];
                const bool quoted = q == '"' || q == '\'';
                if (quoted && (a.rawAt != a.valueAt + 1 || a.rawLength + 2 != a.valueLength ||
                               html[a.valueAt + a.valueLength - 1] != q))
                    std::abort();
                if (!quoted && (a.rawAt != a.valueAt || a.rawLength != a.valueLength)) std::abort();
            }
            last = a.nameAt;
            (void)t.Value(a);
        }
        if (tag.textAt != std::string::npos) {
            if (tag.textAt < last || tag.textAt + tag.textLength > size) std::abort();
            last = tag.textAt;
            (void)t.Text(tag);
        }
    }
    // a reading for the text alone gives the same text
    if (vorlan::HtmlTags(html, vorlan::HtmlTags::Reading::kText).VisibleText() != t.VisibleText())
        std::abort();
    return 0;
}
