#include "rewriter/ResourceGatherer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform/files/Module1.h"
#include "platform/files/TextPieces.h"
#include "platform/html/HtmlTags.h"
#include "platform/url/ResolveAddress.h"
#include "rewriter/CssReferences.h"
#include "rewriter/SharedFolder.h"
#include "rewriter/Srcset.h"

namespace vorlan {

namespace {

// Where gathered files are named from a page, relative to its BASE (the
// site folder): the shared folder as the locator creates it.
constexpr const char* kPageRefPrefix = "images/";
constexpr int kMaxImportDepth = 4;
constexpr int kMaxReadsPerPage = 400;

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
    if (at + word.size() > s.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = s[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != word[k]) return false;
    }
    return true;
}

bool IsCssSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string EscapeAttribute(const std::string& v) {
    std::string out;
    out.reserve(v.size() + 8);
    for (char c : v) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

bool HasToken(const std::string& list, const std::string& token) {
    const std::string lower = ToLowerAscii(list);
    std::size_t p = lower.find(token);
    return p != std::string::npos;
}

struct Edit {
    std::size_t at, length;
    std::string text;
};

// A saved file's name without the " (n)" style counter the engine gives repeats.
std::string WithoutCounter(std::string n) {
    const std::size_t open = n.rfind('('), dot = n.rfind('.');
    if (open != std::string::npos && dot != std::string::npos && open < dot && n[dot - 1] == ')')
        n.erase(open, dot - open);
    return n;
}

std::string PercentDecoded(std::string_view s) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The last segment of an address's path, as the engine names the file it saves.
std::string SavedNameOf(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = path.find("://");
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || (scheme != std::string::npos && slash < scheme + 3))
        return {};
    return PercentDecoded(path.substr(slash + 1));
}

bool ContainsNoCase(std::string_view hay, std::string_view lowerNeedle) {
    auto it = std::search(hay.begin(), hay.end(), lowerNeedle.begin(), lowerNeedle.end(),
                          [](char h, char n) { return (h >= 'A' && h <= 'Z' ? h + 32 : h) == n; });
    return it != hay.end();
}

}  // namespace

ResourceGatherer::ResourceGatherer(Fetch fetch)
    : fetch_([plain = std::move(fetch)](const std::string& url) -> std::optional<Fetched> {
          if (!plain) return std::nullopt;
          std::optional<std::string> bytes = plain(url);
          if (!bytes) return std::nullopt;
          return Fetched{std::move(*bytes), "", ""};
      }) {}

std::string SavedFileAddress(const std::string& name, const std::vector<std::string>& addresses,
                             std::set<std::string>& used) {
    const std::string plain = PercentDecoded(name);
    for (const std::string& wanted : {plain, WithoutCounter(plain)})
        for (const std::string& a : addresses)
            if (!used.count(a) && SavedNameOf(a) == wanted) {
                used.insert(a);
                return StripUserInfo(a);
            }
    return {};
}

SavedAddressFinder::SavedAddressFinder(const std::vector<std::string>& addresses)
    : addresses_(addresses) {
    for (std::size_t k = 0; k < addresses.size(); ++k)
        byName_[SavedNameOf(addresses[k])].at.push_back(k);
}

std::string SavedAddressFinder::Find(const std::string& name) {
    const std::string plain = PercentDecoded(name);
    for (const std::string& wanted : {plain, WithoutCounter(plain)}) {
        const auto it = byName_.find(wanted);
        if (it == byName_.end()) continue;
        Named& n = it->second;
        // an address once used stays used
        while (n.next < n.at.size() && used_.count(addresses_[n.at[n.next]])) ++n.next;
        if (n.next == n.at.size()) continue;
        const std::string& a = addresses_[n.at[n.next]];
        used_.insert(a);
        return StripUserInfo(a);
    }
    return {};
}

std::string ResourceFileName(const std::string& url) {
    std::string path = url;
    if (auto s = path.find("://"); s != std::string::npos) {
        auto slash = path.find('/', s + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string out;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        out += ok ? c : '_';
    }
    if (out.size() > 100) out = out.substr(out.size() - 100);
    // a leading dot would make it a hidden file, which no folder copy takes
    while (!out.empty() && out[0] == '.') out.erase(0, 1);
    if (out.empty()) out = "resource";
    return out;
}

std::optional<std::string> ResourceGatherer::Gather(const std::string& url, bool styleSheet,
                                                    int depth) {
    // nothing is stored anywhere but in the images folder
    if (url.empty() || imagesFolder_.empty()) return std::nullopt;
    const std::string key = imagesFolder_ + "\n" + url;
    if (std::optional<StoredResource> kept = stored_.Find(key);
        kept && FileExists(imagesFolder_ + kept->name)) {
        origins_.push_back(
            {imagesFolder_ + kept->name, StripUserInfo(url), 0, kept->type, kept->head});
        return kept->name;
    }
    if (failed_.Find(url) || !fetch_ || reads_ >= kMaxReadsPerPage) return std::nullopt;
    ++reads_;
    std::optional<Fetched> got;
    if (auto ahead = readAhead_.find(url); ahead != readAhead_.end()) {
        got = std::move(ahead->second);
        readAhead_.erase(ahead);
    } else {
        got = fetch_(url);
    }
    if (!got || got->bytes.empty()) {
        failed_.Put(url, true);
        return std::nullopt;
    }
    std::string* bytes = &got->bytes;
    std::string name = ResourceFileName(url);
    if (styleSheet) {
        // file: style sheets are taken by their extension alone
        if (!EndsWith(ToLowerAscii(name), ".css")) name += ".css";
        if (depth < kMaxImportDepth) *bytes = GatherSheet(*bytes, url, "", depth + 1);
    }
    try {
        const std::string stored = StoreShared(imagesFolder_, name, *bytes);
        // a style sheet's bytes are no longer those the response brought
        const std::string head = styleSheet ? std::string() : got->head;
        stored_.Put(key, {stored, got->contentType, head});
        origins_.push_back({imagesFolder_ + stored, StripUserInfo(url), 0, got->contentType, head});
        return stored;
    } catch (const FileError&) {
        return std::nullopt;  // the reference stays as it was
    }
}

std::string ResourceGatherer::GatherStyleSheet(const std::string& css, const std::string& base,
                                               const std::string& refPrefix,
                                               const std::string& imagesFolder) {
    imagesFolder_ = imagesFolder;
    readAhead_.clear();  // what was read ahead serves this sheet alone
    std::string out = GatherSheet(css, base, refPrefix, 0);
    readAhead_.clear();
    return out;
}

namespace {

// What a style sheet's reference names that is read: none of the sheet
// itself, and no inline data.
bool ReadsSomething(const std::string& ref) {
    return !ref.empty() && ref[0] != '#' && !StartsWithNoCase(ref, 0, "data:");
}

// Elements whose own kind of reference a page's save may leave online,
// style attributes aside.
bool MayNameResources(std::string_view name) {
    return name == "img" || name == "source" || name == "link" || name == "style";
}

void AddSheetReads(const std::string& css, const std::string& base,
                   std::vector<std::string>& urls) {
    ScanCssReferences(css, [&](const CssReference& r) {
        if (ReadsSomething(r.value)) urls.push_back(ResolveWebAddress(base, r.value));
    });
}

}  // namespace

void ResourceGatherer::ReadAhead(const std::vector<std::string>& urls) {
    if (atOnce_ < 2 || !fetch_ || imagesFolder_.empty()) return;
    // those Gather would read: not stored, not failed, within the page's reads
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    const std::size_t room = static_cast<std::size_t>(std::max(0, kMaxReadsPerPage - reads_));
    for (const std::string& url : urls) {
        if (wanted.size() + readAhead_.size() >= room) break;
        // one stored whose file went is read in turn
        if (url.empty() || readAhead_.count(url) || failed_.Peek(url) ||
            stored_.Peek(imagesFolder_ + "\n" + url))
            continue;
        if (seen.insert(url).second) wanted.push_back(url);
    }
    if (wanted.size() < 2) return;  // one read gains nothing from another thread

    std::vector<std::optional<Fetched>> got(wanted.size());
    std::atomic<std::size_t> next{0};
    auto reader = [&] {
        for (std::size_t k; (k = next++) < wanted.size();) got[k] = fetch_(wanted[k]);
    };
    auto helper = [&] {
        NoYieldsHere quiet;  // the hook is the calling thread's to run
        reader();
    };
    std::vector<std::future<void>> helpers;
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(atOnce_), wanted.size());
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.push_back(std::async(std::launch::async, helper));
        } catch (const std::system_error&) {
            break;  // no thread to be had: fewer read at once
        }
    }
    std::exception_ptr failed;
    try {
        reader();
    } catch (...) {
        failed = std::current_exception();
        next = wanted.size();  // the helpers take no more
    }
    for (auto& h : helpers) {
        try {
            h.get();
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (failed) std::rethrow_exception(failed);
    for (std::size_t k = 0; k < wanted.size(); ++k)
        readAhead_.emplace(std::move(wanted[k]), std::move(got[k]));
}

std::vector<std::string> ResourceGatherer::SureReads(const std::vector<const HtmlTag*>& naming,
                                                     const HtmlTags& doc, const Page& page) const {
    std::vector<std::string> urls;
    auto local = [&](const std::string& ref) {
        return ref.find(page.resourcePrefix) != std::string::npos;
    };
    // GatherPage's own order: each element's style, srcset, data-src, icon
    // or sheet; a style element's sheet reads its own ahead, as each sheet
    for (const HtmlTag* tag : naming) {
        const HtmlTag& el = *tag;
        if (const HtmlAttribute* a = el.Attribute("style")) {
            const std::string v = doc.Value(*a);
            if (ContainsNoCase(v, "url(")) AddSheetReads(v, page.base, urls);
        }
        const std::string& name = el.name;
        if (name == "img" || name == "source") {
            for (const char* attr : {"srcset", "data-srcset"}) {
                const HtmlAttribute* a = el.Attribute(attr);
                if (!a) continue;
                // the candidates after the first are read only once it was
                for (const SrcsetCandidate& c : ParseSrcset(doc.Value(*a))) {
                    if (local(c.url) || StartsWithNoCase(c.url, 0, "data:")) continue;
                    urls.push_back(ResolveWebAddress(page.base, c.url));
                    break;
                }
            }
            if (name == "img")
                if (const HtmlAttribute* a = el.Attribute("data-src")) {
                    const std::string v = doc.Value(*a);
                    if (!v.empty() && !local(v)) urls.push_back(ResolveWebAddress(page.base, v));
                }
        } else if (name == "link") {
            const HtmlAttribute* rel = el.Attribute("rel");
            const HtmlAttribute* href = el.Attribute("href");
            if (!rel || !href) continue;
            const std::string h = doc.Value(*href);
            if (h.empty()) continue;
            const std::string relValue = doc.Value(*rel);
            // a saved sheet's own references are read ahead as it is gathered
            if ((HasToken(relValue, "icon") || HasToken(relValue, "stylesheet")) && !local(h))
                urls.push_back(ResolveWebAddress(page.base, h));
        }
    }
    return urls;
}

std::string ResourceGatherer::GatherSheet(const std::string& css, const std::string& base,
                                          const std::string& refPrefix, int depth) {
    // each reference resolved once, for the reads ahead and then in turn
    struct Reference {
        std::size_t at, length;
        bool import;
    };
    std::vector<Reference> refs;
    std::vector<std::string> urls;
    ScanCssReferences(css, [&](const CssReference& r) {
        if (!ReadsSomething(r.value)) return;
        refs.push_back({r.at, r.length, r.import});
        urls.push_back(ResolveWebAddress(base, r.value));
    });
    if (atOnce_ > 1) ReadAhead(urls);
    std::string out;
    std::size_t last = 0;
    for (std::size_t k = 0; k < refs.size(); ++k) {
        const Reference& r = refs[k];
        const std::optional<std::string> name = Gather(urls[k], r.import, depth);
        if (!name) continue;
        out.append(css, last, r.at - last);
        out += "url(\"" + refPrefix + *name + "\")";
        last = r.at + r.length;
    }
    if (last == 0) return css;
    out.append(css, last, std::string::npos);
    return out;
}

std::string ResourceGatherer::SavedSheetAddress(const std::string& name, const Page& page,
                                                std::set<std::string>& used) const {
    // The engine names a saved file after its address's last segment, with
    // " (n)" style counters for repeats: match the name, then its stem.
    for (const std::string& wanted : {name, WithoutCounter(name)})
        for (const std::string& a : page.styleSheets)
            if (!used.count(a) && ResourceFileName(a) == wanted) {
                used.insert(a);
                return a;
            }
    return page.base;
}

std::string ResourceGatherer::GatherPage(const std::string& html, const Page& page,
                                         std::map<std::string, std::string>& sheets,
                                         const HtmlTags* scanned) {
    imagesFolder_ = page.imagesFolder;
    reads_ = 0;
    std::unique_ptr<HtmlTags> own;
    if (!scanned || (&scanned->source() != &html && scanned->source() != html)) {
        own = std::make_unique<HtmlTags>(html);
        scanned = own.get();
    }
    const HtmlTags& doc = *scanned;
    // what was read ahead serves this page alone
    readAhead_.clear();
    struct Forget {
        std::unordered_map<std::string, std::optional<Fetched>>& readAhead;
        ~Forget() { readAhead.clear(); }
    } forget{readAhead_};
    std::vector<Edit> edits;
    std::set<std::string> usedSheets;
    const std::string imagesRef = kPageRefPrefix;

    auto setAttribute = [&](const HtmlAttribute& a, const std::string& value) {
        if (a.valueLength == 0) return;
        edits.push_back({a.valueAt, a.valueLength, "\"" + EscapeAttribute(value) + "\""});
    };
    auto dropAttribute = [&](const HtmlAttribute& a) {
        std::size_t from = a.nameAt;
        const std::size_t to = a.valueLength ? a.valueAt + a.valueLength : a.nameAt + a.name.size();
        while (from > 0 && IsCssSpace(html[from - 1])) --from;
        edits.push_back({from, to - from, ""});
    };
    auto local = [&](const std::string& ref) {
        return ref.find(page.resourcePrefix) != std::string::npos;
    };

    // The save points at its folder even what it could not read (an address
    // that failed): such a reference gets the address the live page gave it,
    // or goes, rather than name a file that is not there.
    std::map<std::string, std::string> givenBack;  // saved name -> address
    std::set<std::string> usedAddresses;
    std::map<std::string, bool, std::less<>> written;  // a page names its few files many times
    CaseResolver folder(true);  // one reading of the folder's names for the page
    auto there = [&](const std::string& path) {
        bool exists = false;
        folder.Resolve(path, exists);
        return exists;
    };
    // page.resources by the name the save gives each, made when first
    // needed; with each name, how many of its first ones are given back
    // already (their addresses only grow more used)
    std::unordered_map<std::string, std::pair<std::vector<std::size_t>, std::size_t>> savedAs;
    auto unsaved = [&](std::string_view v, std::string_view& name) {
        std::size_t at = 0;
        if (v.compare(0, 2, "./") == 0) at = 2;
        if (v.compare(at, page.resourcePrefix.size(), page.resourcePrefix) != 0) return false;
        name = v.substr(at + page.resourcePrefix.size());
        name = name.substr(0, name.find_first_of("?#"));
        if (name.empty()) return false;
        auto it = written.find(name);
        if (it == written.end()) {
            const std::string n(name);
            it = written
                     .emplace(n, there(page.resourceFolder + n) ||
                                     there(page.resourceFolder + PercentDecoded(n)))
                     .first;
        }
        return !it->second;
    };
    auto addressOf = [&](const std::string& name) -> std::optional<std::string> {
        if (auto it = givenBack.find(name); it != givenBack.end()) return it->second;
        if (savedAs.empty())
            for (std::size_t k = 0; k < page.resources.size(); ++k)
                savedAs[SavedNameOf(page.resources[k])].first.push_back(k);
        const std::string plain = PercentDecoded(name);
        for (const std::string& wanted : {plain, WithoutCounter(plain)}) {
            // the first of that name whose address is not given back yet
            const auto it = savedAs.find(wanted);
            if (it == savedAs.end()) continue;
            auto& [ks, given] = it->second;
            while (given < ks.size() && usedAddresses.count(page.resources[ks[given]])) ++given;
            if (given == ks.size()) continue;
            const std::string& a = page.resources[ks[given]];
            usedAddresses.insert(a);
            // as the page was asked for: never with a password
            return givenBack[name] = StripUserInfo(a);
        }
        return std::nullopt;
    };
    // One walk over a long page's tags: what follows looks only at the few
    // that may name a resource.
    std::vector<const HtmlTag*> naming;
    for (const HtmlTag& el : doc.tags()) {
        if (!el.foreign && (MayNameResources(el.name) || el.Attribute("style")))
            naming.push_back(&el);
        for (const HtmlAttribute& a : el.attributes) {
            if (a.valueLength == 0 || a.name == "srcset" || a.name == "data-srcset") continue;
            const std::string_view raw = std::string_view(html).substr(a.rawAt, a.rawLength);
            if (raw.find(page.resourcePrefix) == raw.npos) continue;
            // the value as written serves unless it holds a character reference
            const std::string decoded = raw.find('&') == raw.npos ? std::string() : doc.Value(a);
            std::string_view name;
            if (!unsaved(decoded.empty() ? raw : std::string_view(decoded), name)) continue;
            if (const std::optional<std::string> address = addressOf(std::string(name)))
                setAttribute(a, *address);
            else
                dropAttribute(a);
        }
    }

    if (atOnce_ > 1) ReadAhead(SureReads(naming, doc, page));
    for (const HtmlTag* tag : naming) {
        const HtmlTag& el = *tag;
        if (const HtmlAttribute* a = el.Attribute("style")) {
            const std::string v = doc.Value(*a);
            if (ContainsNoCase(v, "url(")) {
                const std::string nv = GatherSheet(v, page.base, imagesRef, 0);
                if (nv != v) setAttribute(*a, nv);
            }
        }
        if (el.name == "img" || el.name == "source") {
            for (const char* attr : {"srcset", "data-srcset"}) {
                const HtmlAttribute* a = el.Attribute(attr);
                if (!a) continue;
                const std::string value = doc.Value(*a);
                std::string nv;
                std::size_t last = 0;
                bool all = true;
                for (const SrcsetCandidate& c : ParseSrcset(value)) {
                    // inline data shows offline as it is
                    if (local(c.url) || StartsWithNoCase(c.url, 0, "data:")) continue;
                    auto name = Gather(ResolveWebAddress(page.base, c.url), false, 0);
                    if (!name) {
                        all = false;
                        break;
                    }
                    nv.append(value, last, c.urlAt - last);
                    nv += imagesRef + *name;
                    last = c.urlAt + c.urlLength;
                }
                nv.append(value, last, std::string::npos);
                // a candidate left online shows broken offline: the src shows instead
                if (!all)
                    dropAttribute(*a);
                else if (nv != value)
                    setAttribute(*a, nv);
            }
        }
        if (el.name == "img") {
            if (const HtmlAttribute* a = el.Attribute("data-src")) {
                const std::string v = doc.Value(*a);
                if (!v.empty() && !local(v))
                    if (auto name = Gather(ResolveWebAddress(page.base, v), false, 0))
                        setAttribute(*a, imagesRef + *name);
            }
        }
        if (el.name == "link") {
            const HtmlAttribute* rel = el.Attribute("rel");
            const HtmlAttribute* href = el.Attribute("href");
            const std::string h = href ? doc.Value(*href) : std::string();
            if (rel && !h.empty()) {
                const std::string relValue = doc.Value(*rel);
                if (HasToken(relValue, "icon") && !local(h)) {
                    if (auto name = Gather(ResolveWebAddress(page.base, h), false, 0))
                        setAttribute(*href, imagesRef + *name);
                } else if (HasToken(relValue, "stylesheet")) {
                    const std::size_t p = h.find(page.resourcePrefix);
                    if (p != std::string::npos) {
                        const std::string name = h.substr(p + page.resourcePrefix.size());
                        std::string css;
                        if (IsSafeName(name) && FileExists(page.resourceFolder + name)) {
                            ReadTextFile(page.resourceFolder + name, css);
                            const std::string base = SavedSheetAddress(name, page, usedSheets);
                            std::string ncss = GatherSheet(css, base, "", 0);
                            if (ncss != css) sheets[name] = std::move(ncss);
                        }
                    } else if (auto name = Gather(ResolveWebAddress(page.base, h), true, 0)) {
                        setAttribute(*href, imagesRef + *name);
                    }
                }
            }
        }
        if (el.name == "style" && el.textLength > 0) {
            const std::string css = doc.Text(el);
            const std::string ncss = GatherSheet(css, page.base, imagesRef, 0);
            if (ncss != css) edits.push_back({el.textAt, el.textLength, ncss});
        }
    }
    if (edits.empty()) return html;

    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    std::string result;
    result.reserve(html.size() + 256);
    std::size_t last = 0;
    for (const Edit& e : edits) {
        if (e.at < last || e.at + e.length > html.size()) continue;  // never overlapping
        result.append(html, last, e.at - last);
        result += e.text;
        last = e.at + e.length;
    }
    result.append(html, last, std::string::npos);
    return result;
}

}  // namespace vorlan
