#include "platform/html/HtmlTags.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <system_error>

#include "platform/files/TextPieces.h"
#include "platform/files/Utf8.h"

namespace vorlan {

namespace {

constexpr std::size_t npos = std::string::npos;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// `word` (lower case) at `at` in any letter case, ending the name there.
bool TagNameAt(std::string_view h, std::size_t at, std::string_view word) {
    if (at + word.size() >= h.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (Lower(h[at + k]) != word[k]) return false;
    const char next = h[at + word.size()];
    return IsSpace(next) || next == '/' || next == '>';
}

// Past a comment whose "<!--" ends before `i`.
std::size_t CommentEnd(std::string_view h, std::size_t i) {
    if (i < h.size() && h[i] == '>') return i + 1;
    if (h.compare(i, 2, "->") == 0) return i + 2;
    for (;;) {
        const std::size_t k = h.find("--", i);
        if (k == npos) return h.size();
        std::size_t m = k + 2;
        while (m < h.size() && h[m] == '-') ++m;
        if (m < h.size() && h[m] == '>') return m + 1;
        if (h.compare(m, 2, "!>") == 0) return m + 2;
        i = m;
    }
}

std::size_t PastNext(std::string_view h, char c, std::size_t i) {
    const std::size_t k = h.find(c, i);
    return k == npos ? h.size() : k + 1;
}

// Where a raw-text element named `name` ends: the start of its end tag.
std::size_t RawTextEnd(std::string_view h, std::size_t i, std::string_view name) {
    for (;;) {
        const std::size_t p = h.find("</", i);
        if (p == npos) return h.size();
        if (TagNameAt(h, p + 2, name)) return p;
        i = p + 2;
    }
}

// A script's contents end at "</script" except where "<!--" and a nested
// "<script" hide it, as a browser reads them.
std::size_t ScriptEnd(std::string_view h, std::size_t i) {
    enum { kData, kEscaped, kDoubleEscaped } state = kData;
    const std::size_t n = h.size();
    while (i < n) {
        const char c = h[i];
        if (c == '<') {
            if (state == kData && h.compare(i, 4, "<!--") == 0) {
                state = kEscaped;
                i += 2;  // "<!-->" closes again at once
                continue;
            }
            if (i + 1 < n && h[i + 1] == '/' && TagNameAt(h, i + 2, "script")) {
                if (state != kDoubleEscaped) return i;
                state = kEscaped;
                i += 8;
                continue;
            }
            if (state == kEscaped && TagNameAt(h, i + 1, "script")) {
                state = kDoubleEscaped;
                i += 7;
                continue;
            }
        } else if (c == '-' && state != kData && h.compare(i, 3, "-->") == 0) {
            state = kData;
            i += 3;
            continue;
        }
        ++i;
    }
    return n;
}

enum class RawKind { kNone, kRawText, kRcData, kScript, kPlainText };

RawKind RawKindOf(const std::string& name) {
    // most tags are of none of these: told by their length and first letter
    if (name.size() < 3 || name.size() > 9) return RawKind::kNone;
    if (std::string_view("sxintp").find(name[0]) == std::string_view::npos) return RawKind::kNone;
    if (name == "script") return RawKind::kScript;
    if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
        name == "noframes")
        return RawKind::kRawText;
    if (name == "title" || name == "textarea") return RawKind::kRcData;
    if (name == "plaintext") return RawKind::kPlainText;
    return RawKind::kNone;
}

// Start tags that end svg or math content.
bool BreaksOutOfForeign(const HtmlTag& t) {
    static const char* const kNames[] = {
        "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
        "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
        "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
        "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
        "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"};
    for (const char* n : kNames)
        if (t.name == n) return true;
    return t.name == "font" && (t.Attribute("color") || t.Attribute("face") || t.Attribute("size"));
}

// Elements of svg and math whose contents are HTML again.
bool IsHtmlIsland(const HtmlTag& t, std::string_view source) {
    if (t.name == "foreignobject" || t.name == "desc" || t.name == "title" || t.name == "mi" ||
        t.name == "mo" || t.name == "mn" || t.name == "ms" || t.name == "mtext")
        return true;
    if (t.name != "annotation-xml") return false;
    const HtmlAttribute* e = t.Attribute("encoding");
    if (!e) return false;
    std::string v;
    for (char c : source.substr(e->rawAt, e->rawLength)) v += Lower(c);
    return v == "text/html" || v == "application/xhtml+xml";
}

// A numeric reference's character, as the HTML standard replaces it.
std::uint32_t NumericCharacter(std::uint32_t cp) {
    static const std::uint16_t kWindows1252[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacementCharacter;
    if (cp >= 0x80 && cp <= 0x9F) return kWindows1252[cp - 0x80];
    return cp;
}

// Decodes what the common references need; false sends the text to the
// full parser (named references beyond the few every page uses).
bool DecodeSimply(std::string_view raw, std::string& out) {
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else if (c == '\0') {
            AppendUtf8(out, kReplacementCharacter);
        } else if (c != '&') {
            out += c;
        } else if (i + 1 < raw.size() && raw[i + 1] == '#') {
            std::size_t j = i + 2;
            const bool hex = j < raw.size() && (raw[j] == 'x' || raw[j] == 'X');
            if (hex) ++j;
            std::uint32_t cp = 0;
            const std::size_t digits = j;
            for (; j < raw.size(); ++j) {
                const char d = raw[j];
                int v;
                if (IsDigit(d))
                    v = d - '0';
                else if (hex && Lower(d) >= 'a' && Lower(d) <= 'f')
                    v = Lower(d) - 'a' + 10;
                else
                    break;
                cp = cp > 0x10FFFF ? cp : cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            if (j == digits) {  // no digits: the text as written
                out += c;
                continue;
            }
            AppendUtf8(out, NumericCharacter(cp));
            i = j < raw.size() && raw[j] == ';' ? j : j - 1;
        } else {
            static const struct {
                const char* name;
                const char* text;
            } kNamed[] = {{"amp;", "&"},   {"lt;", "<"},   {"gt;", ">"},
                          {"quot;", "\""}, {"apos;", "'"}, {"nbsp;", "\xC2\xA0"}};
            bool done = false;
            for (const auto& r : kNamed)
                if (raw.compare(i + 1, std::strlen(r.name), r.name) == 0) {
                    out += r.text;
                    i += std::strlen(r.name);
                    done = true;
                    break;
                }
            if (done) continue;
            if (i + 1 < raw.size() && (IsAlpha(raw[i + 1]) || IsDigit(raw[i + 1]))) return false;
            out += c;
        }
    }
    return true;
}

// The first node of the tree that is element `tag`.
const GumboNode* FindElement(const GumboNode* node, GumboTag tag) {
    if (node->type != GUMBO_NODE_ELEMENT) return nullptr;
    if (node->v.element.tag == tag) return node;
    const GumboVector& kids = node->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i)
        if (const GumboNode* f = FindElement(static_cast<const GumboNode*>(kids.data[i]), tag))
            return f;
    return nullptr;
}

// The full parser's reading of one attribute value or one element's text.
std::string DecodeWithParser(const std::string& markup, GumboTag tag, bool attribute) {
    GumboOutput* out =
        gumbo_parse_with_options(&kGumboDefaultOptions, markup.data(), markup.size());
    std::string value;
    if (const GumboNode* el = FindElement(out->root, tag)) {
        if (attribute) {
            if (const GumboAttribute* a = gumbo_get_attribute(&el->v.element.attributes, "x"))
                value = a->value;
        } else {
            const GumboVector& kids = el->v.element.children;
            for (unsigned i = 0; i < kids.length; ++i) {
                const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
                if (k->type == GUMBO_NODE_TEXT || k->type == GUMBO_NODE_WHITESPACE)
                    value += k->v.text.text;
            }
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return value;
}

}  // namespace

const HtmlAttribute* HtmlTag::Attribute(std::string_view lowerName) const {
    for (const HtmlAttribute& a : attributes)
        if (a.name == lowerName) return &a;
    return nullptr;
}

HtmlTags::HtmlTags(std::string html, Reading reading, std::size_t pieceBytes)
    : source_(std::move(html)) {
    Scan(reading, pieceBytes);
}

std::string HtmlTags::Value(const HtmlAttribute& a) const {
    const std::string_view raw = std::string_view(source_).substr(a.rawAt, a.rawLength);
    // most values hold nothing to decode
    if (std::none_of(raw.begin(), raw.end(),
                     [](char c) { return c == '&' || c == '\r' || c == '\0'; }))
        return std::string(raw);
    std::string out;
    if (DecodeSimply(raw, out)) return out;
    return DecodeWithParser("<a x=" + source_.substr(a.valueAt, a.valueLength) + ">", GUMBO_TAG_A,
                            true);
}

std::string HtmlTags::Text(const HtmlTag& t) const {
    if (t.textAt == npos) return {};
    const std::string_view raw = std::string_view(source_).substr(t.textAt, t.textLength);
    if (RawKindOf(t.name) != RawKind::kRcData) return std::string(raw);
    std::string out;
    if (DecodeSimply(raw, out)) return out;
    const GumboTag tag = t.name == "title" ? GUMBO_TAG_TITLE : GUMBO_TAG_TEXTAREA;
    return DecodeWithParser("<" + t.name + ">" + std::string(raw) + "</" + t.name + ">", tag,
                            false);
}

namespace {

struct OpenForeign {
    std::string name;
    bool island;
};

// Where a reading stands between two pieces of markup.
struct ScanState {
    std::size_t i = 0;
    std::size_t runStart = 0;  // of the text since the last piece of markup
    bool afterMarkup = false;
    bool cut = false;                  // a tag ran past the end of the text
    std::vector<OpenForeign> foreign;  // open svg and math elements
};

using TextRuns = std::vector<std::pair<std::size_t, std::size_t>>;

// Reads the markup whose "<" lies before `to` into tags and runs; the state
// then stands at the first "<" from `to` on, or past a piece of markup that
// reaches beyond it.
void ScanPiece(std::string_view h, std::size_t to, bool whole, ScanState& s,
               std::vector<HtmlTag>& tags, TextRuns& runs) {
    const std::size_t n = h.size();
    // room for every start tag at once: a page's tens of thousands would
    // otherwise be moved again at each growth
    std::size_t starts = 0, marks = 0;
    const std::size_t upTo = std::min(to, n);
    for (std::size_t p = h.find('<', s.i); p != npos && p + 1 < n && p < upTo;
         p = h.find('<', p + 1)) {
        starts += IsAlpha(h[p + 1]);
        ++marks;
    }
    if (whole) tags.reserve(tags.size() + starts);
    // a run of text before each piece of markup, and one after
    runs.reserve(runs.size() + marks + 1);
    // read into again and again when the tags are not kept: none is allocated
    HtmlTag scratch;
    auto keep = [&](HtmlTag& t) {
        if (whole)
            tags.push_back(std::move(t));
        else if (t.name == "title")
            tags.push_back(t);
    };
    std::vector<OpenForeign>& foreign = s.foreign;
    std::size_t& i = s.i;
    auto addRun = [&](std::size_t until) {
        if (until > s.runStart) runs.emplace_back(s.runStart, until - s.runStart);
    };
    while (i < n) {
        if (s.afterMarkup) {
            s.runStart = i;
            s.afterMarkup = false;
        }
        const std::size_t lt = h.find('<', i);
        if (lt == npos || lt + 1 >= n || lt >= to) break;
        i = lt + 1;
        const char c = h[i];
        if (c == '!' || c == '?' || c == '/' || IsAlpha(c)) {
            addRun(lt);
            s.afterMarkup = true;
        }
        const bool inForeign = !foreign.empty() && !foreign.back().island;
        if (c == '!') {
            if (h.compare(i, 3, "!--") == 0)
                i = CommentEnd(h, i + 3);
            else if (inForeign && h.compare(i, 8, "![CDATA[") == 0)
                i = h.find("]]>", i + 8) == npos ? n : h.find("]]>", i + 8) + 3;
            else
                i = PastNext(h, '>', i);
            continue;
        }
        if (c == '?') {
            i = PastNext(h, '>', i);
            continue;
        }
        const bool end = c == '/';
        if (end) {
            if (i + 1 < n && h[i + 1] == '>') {
                i += 2;
                continue;
            }
            if (i + 1 >= n || !IsAlpha(h[i + 1])) {
                i = PastNext(h, '>', i);
                continue;
            }
            ++i;
        } else if (!IsAlpha(c)) {
            continue;  // a "<" of the text
        }

        HtmlTag fresh;
        HtmlTag& tag = whole ? fresh : scratch;
        if (!whole) {
            tag.name.clear();
            tag.attributes.clear();
            tag.foreign = false;
            tag.textAt = npos;
            tag.textLength = 0;
        }
        // Read for the text alone, a tag's attributes matter only where
        // they end svg or math content, or open an island of HTML in it.
        const bool named = whole || !foreign.empty();
        const std::size_t nameAt = i;
        while (i < n && !IsSpace(h[i]) && h[i] != '/' && h[i] != '>') ++i;
        tag.name.reserve(i - nameAt);
        for (std::size_t k = nameAt; k < i; ++k) tag.name += Lower(h[k]);
        bool selfClosing = false, closed = false;
        while (i < n) {
            while (i < n && IsSpace(h[i])) ++i;
            if (i >= n) break;
            if (h[i] == '>') {
                ++i;
                closed = true;
                break;
            }
            if (h[i] == '/') {
                ++i;
                if (i < n && h[i] == '>') {
                    ++i;
                    selfClosing = closed = true;
                    break;
                }
                continue;
            }
            HtmlAttribute a;
            a.nameAt = i++;  // a leading "=" belongs to the name
            while (i < n && !IsSpace(h[i]) && h[i] != '/' && h[i] != '>' && h[i] != '=') ++i;
            if (named) {
                a.name.reserve(i - a.nameAt);
                for (std::size_t k = a.nameAt; k < i; ++k) a.name += Lower(h[k]);
            }
            while (i < n && IsSpace(h[i])) ++i;
            if (i < n && h[i] == '=') {
                ++i;
                while (i < n && IsSpace(h[i])) ++i;
                if (i >= n) break;
                if (h[i] == '"' || h[i] == '\'') {
                    const std::size_t close = h.find(h[i], i + 1);
                    if (close == npos) {
                        i = n;
                        break;
                    }
                    a.valueAt = i;
                    a.valueLength = close + 1 - i;
                    a.rawAt = i + 1;
                    a.rawLength = close - i - 1;
                    i = close + 1;
                } else if (h[i] != '>') {
                    a.valueAt = a.rawAt = i;
                    while (i < n && !IsSpace(h[i]) && h[i] != '>') ++i;
                    a.valueLength = a.rawLength = i - a.valueAt;
                }
            }
            if (named && !end && !tag.Attribute(a.name)) tag.attributes.push_back(std::move(a));
        }
        if (!closed) {  // a tag cut by the end of the text is no tag
            s.cut = true;
            i = n;
            break;
        }

        if (end) {
            for (std::size_t k = foreign.size(); k > 0; --k)
                if (foreign[k - 1].name == tag.name) {
                    foreign.resize(k - 1);
                    break;
                }
            continue;
        }
        if (inForeign && BreaksOutOfForeign(tag)) foreign.clear();
        if (!foreign.empty() && !foreign.back().island) {
            tag.foreign = true;
            if (!selfClosing) foreign.push_back({tag.name, IsHtmlIsland(tag, h)});
            keep(tag);
            continue;
        }
        if (tag.name == "svg" || tag.name == "math") {
            tag.foreign = true;
            if (!selfClosing) foreign.push_back({tag.name, false});
            keep(tag);
            continue;
        }
        if (tag.name == "image") tag.name = "img";
        switch (RawKindOf(tag.name)) {
            case RawKind::kNone:
                break;
            case RawKind::kScript:
                tag.textAt = i;
                i = ScriptEnd(h, i);
                break;
            case RawKind::kPlainText:
                tag.textAt = i;
                i = n;
                break;
            default:
                tag.textAt = i;
                i = RawTextEnd(h, i, tag.name);
                break;
        }
        if (tag.textAt != npos) tag.textLength = i - tag.textAt;
        keep(tag);
    }
}

// A piece of a long text read on a thread of its own, as if the reading
// stood at its start with nothing open.
struct Piece {
    std::size_t from = 0, to = 0;
    std::vector<HtmlTag> tags;
    TextRuns runs;
    ScanState end;
};

}  // namespace

void HtmlTags::Scan(Reading reading, std::size_t pieceBytes) {
    const std::string_view h = source_;
    const std::size_t n = h.size();
    const bool whole = reading == Reading::kWhole;
    // Pieces start at a start tag. Where the reading of the text before one
    // ends right there with nothing open, the piece read ahead goes on from
    // it; elsewhere (a script or comment reaching past, an svg left open)
    // the piece is read again in turn.
    std::vector<Piece> pieces;
    const std::size_t wanted =
        std::min<std::size_t>(kScanPieces, n / std::max<std::size_t>(1, pieceBytes));
    for (std::size_t k = 1; k < wanted; ++k) {
        std::size_t b = h.find('<', n / wanted * k);
        while (b != npos && b + 1 < n && !IsAlpha(h[b + 1])) b = h.find('<', b + 1);
        if (b == npos || b + 1 >= n || (!pieces.empty() && b <= pieces.back().from)) continue;
        Piece p;
        p.from = b;
        pieces.push_back(std::move(p));
    }
    for (std::size_t k = 0; k < pieces.size(); ++k)
        pieces[k].to = k + 1 < pieces.size() ? pieces[k + 1].from : npos;

    std::vector<std::future<void>> aheadReads;
    for (Piece& p : pieces) {
        try {
            aheadReads.push_back(std::async(std::launch::async, [&h, &p, whole] {
                p.end.i = p.end.runStart = p.from;
                ScanPiece(h, p.to, whole, p.end, p.tags, p.runs);
            }));
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest is read in turn
        }
    }
    ScanState at;
    ScanPiece(h, pieces.empty() ? npos : pieces.front().from, whole, at, tags_, texts_);
    for (auto& r : aheadReads) r.get();
    std::size_t tagCount = tags_.size(), runCount = texts_.size() + 1;
    for (const Piece& p : pieces) {
        tagCount += p.tags.size();
        runCount += p.runs.size() + 1;
    }
    tags_.reserve(tagCount);
    texts_.reserve(runCount);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece& p = pieces[k];
        const bool ahead = k < aheadReads.size();
        // (a tag cut by the text's end leaves the reading past every piece)
        if (ahead && at.foreign.empty() && at.i <= p.from) {
            // the text up to the piece's start tag, which the reading would add there
            if (p.from > at.runStart) texts_.emplace_back(at.runStart, p.from - at.runStart);
            tags_.insert(tags_.end(), std::make_move_iterator(p.tags.begin()),
                         std::make_move_iterator(p.tags.end()));
            texts_.insert(texts_.end(), p.runs.begin(), p.runs.end());
            at = std::move(p.end);
        } else {
            ScanPiece(h, p.to, whole, at, tags_, texts_);
        }
    }
    if (at.afterMarkup) at.runStart = at.i;
    if (!at.cut && n > at.runStart) texts_.emplace_back(at.runStart, n - at.runStart);
}

std::string HtmlTags::VisibleText() const {
    std::string out, text;
    for (const auto& [at, length] : texts_) {
        const std::string_view raw = std::string_view(source_).substr(at, length);
        text.clear();
        if (!DecodeSimply(raw, text))
            text = DecodeWithParser("<body>" + std::string(raw) + "</body>", GUMBO_TAG_BODY, false);
        out += ' ';  // markup between two runs separates their words
        out += text;
    }
    return CollapseWhitespace(out);
}

}  // namespace vorlan
