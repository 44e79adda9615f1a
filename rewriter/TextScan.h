// Text searches of the line scans.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vorlan::scan {

constexpr std::size_t npos = std::string::npos;

inline char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Position of needle (given in upper case, starting with '<') in hay at or
// after from, ASCII letter case ignored: the scans' tests on an upper-case copy.
inline std::size_t IFind(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    const std::size_t n = needle.size();
    while (from + n <= hay.size()) {
        const void* p = std::memchr(hay.data() + from, needle[0], hay.size() - from - n + 1);
        if (!p) return npos;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(p) - hay.data());
        std::size_t k = 1;
        while (k < n && Upper(hay[at + k]) == needle[k]) ++k;
        if (k == n) return at;
        from = at + 1;
    }
    return npos;
}

inline bool Contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != npos;
}

inline void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t p = s.find(from);
    if (p == npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t last = 0;
    for (; p != npos; p = s.find(from, last)) {
        out.append(s, last, p - last);
        out.append(to);
        last = p + from.size();
    }
    out.append(s, last, npos);
    s = std::move(out);
}

// Where an HTML5 tokenizer stands in a page's markup, read a character at a
// time and carried from one line to the next: a tag's attribute values and
// names may hold line ends, quotes and "<", and a comment any of these. Script
// and style contents (and the other raw-text elements) are no markup.
class MarkupScan {
  public:
    // Inside a tag, a comment or a declaration: where addresses are markup.
    bool InMarkup() const { return state_ != kData && state_ != kRawText; }
    // In text or raw text: only a "<" can change that.
    bool InText() const { return !InMarkup(); }
    // In text outside any raw-text element: what was read before no longer
    // tells anything of what follows.
    bool AtRest() const { return state_ == kData && !raw_; }
    void Reset() { *this = MarkupScan(); }

    // Reads text[i]; a raw-text end tag and a comment's start are told from
    // what follows in text.
    void Read(std::string_view text, std::size_t i) {
        const char c = text[i];
        switch (state_) {
            case kData:
                if (c == '<') state_ = kTagOpen;
                break;
            case kRawText:
                if (c == '<' && EndTagAhead(text, i)) state_ = kTagOpen;
                break;
            case kTagOpen:
                if (IsAlpha(c)) {
                    StartName(c, false);
                } else if (c == '!') {
                    state_ = kDeclaration;
                } else if (c == '/') {
                    state_ = kEndTagOpen;
                } else if (c == '?') {
                    state_ = kBogusComment;
                } else {
                    state_ = raw_ ? kRawText : kData;
                    if (c == '<') state_ = kTagOpen;
                }
                break;
            case kEndTagOpen:
                if (IsAlpha(c))
                    StartName(c, true);
                else
                    state_ = c == '>' ? kData : kBogusComment;
                break;
            case kDeclaration:  // after "<!"
                state_ = c == '-' && i + 1 < text.size() && text[i + 1] == '-' ? kCommentStart
                         : c == '>'                                            ? kData
                                                                               : kBogusComment;
                break;
            case kCommentStart:  // the second "-" of "<!--"
                state_ = kComment;
                dashes_ = 2;  // "<!-->" and "<!--->" end at once
                bang_ = false;
                break;
            case kComment:
                if (c == '-') {
                    dashes_ = bang_ ? 1 : dashes_ + 1;
                    bang_ = false;
                } else if (c == '>' && dashes_ >= 2) {
                    state_ = kData;
                } else if (c == '!' && dashes_ >= 2 && !bang_) {
                    bang_ = true;  // "--!>" ends it too
                } else {
                    dashes_ = 0;
                    bang_ = false;
                }
                break;
            case kBogusComment:
                if (c == '>') state_ = kData;
                break;
            case kTagName:
                if (IsSpace(c))
                    state_ = kBeforeName;
                else if (c == '/')
                    state_ = kSelfClosing;
                else if (c == '>')
                    EmitTag();
                else if (nameLength_ < sizeof name_)
                    name_[nameLength_++] = Lower(c);
                else
                    nameLength_ = sizeof name_ + 1;  // longer than any raw-text name
                break;
            case kBeforeName:
                if (c == '/')
                    state_ = kSelfClosing;
                else if (c == '>')
                    EmitTag();
                else if (!IsSpace(c))
                    state_ = kName;  // a leading "=" is part of the name
                break;
            case kName:  // a quote or "<" in a name is part of it
                if (IsSpace(c))
                    state_ = kAfterName;
                else if (c == '/')
                    state_ = kSelfClosing;
                else if (c == '=')
                    state_ = kBeforeValue;
                else if (c == '>')
                    EmitTag();
                break;
            case kAfterName:
                if (c == '/')
                    state_ = kSelfClosing;
                else if (c == '=')
                    state_ = kBeforeValue;
                else if (c == '>')
                    EmitTag();
                else if (!IsSpace(c))
                    state_ = kName;
                break;
            case kBeforeValue:
                if (c == '"')
                    state_ = kDoubleQuoted;
                else if (c == '\'')
                    state_ = kSingleQuoted;
                else if (c == '>')
                    EmitTag();
                else if (!IsSpace(c))
                    state_ = kUnquoted;
                break;
            case kDoubleQuoted:
                if (c == '"') state_ = kAfterValue;
                break;
            case kSingleQuoted:
                if (c == '\'') state_ = kAfterValue;
                break;
            case kUnquoted:
                if (IsSpace(c))
                    state_ = kBeforeName;
                else if (c == '>')
                    EmitTag();
                break;
            case kAfterValue:
                if (IsSpace(c))
                    state_ = kBeforeName;
                else if (c == '/')
                    state_ = kSelfClosing;
                else if (c == '>')
                    EmitTag();
                else
                    state_ = kName;  // a name right after a value
                break;
            case kSelfClosing:  // a "/" not before ">" is read as a blank
                if (c == '>')
                    EmitTag();
                else if (IsSpace(c))
                    state_ = kBeforeName;
                else if (c != '/')
                    state_ = kName;
                break;
        }
    }

    // Reads the whole of text, what a line without an address needs; returns
    // where the last tag or comment it opened starts, npos for none.
    std::size_t ReadAll(std::string_view text) { return ReadRange(text, 0, text.size()); }

    // The same for text[from, to), what follows `to` still seen ahead.
    std::size_t ReadRange(std::string_view text, std::size_t from, std::size_t to) {
        std::size_t opened = std::string_view::npos;
        for (std::size_t i = from; i < to; ++i) {
            // text runs and quoted values need no look at each character
            const char stop = state_ == kData || state_ == kRawText ? '<'
                              : state_ == kDoubleQuoted             ? '"'
                              : state_ == kSingleQuoted             ? '\''
                                                                    : '\0';
            if (stop) {
                const void* p = std::memchr(text.data() + i, stop, to - i);
                if (!p) return opened;
                i = static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
            }
            const bool inText = InText();
            Read(text, i);
            if (inText && InMarkup()) opened = i;
        }
        return opened;
    }

    // The end of a line: a blank inside a tag.
    void EndLine() { Read("\n", 0); }

  private:
    enum State : std::uint8_t {
        kData,
        kRawText,
        kTagOpen,
        kEndTagOpen,
        kTagName,
        kBeforeName,
        kName,
        kAfterName,
        kBeforeValue,
        kDoubleQuoted,
        kSingleQuoted,
        kUnquoted,
        kAfterValue,
        kSelfClosing,
        kDeclaration,
        kCommentStart,
        kComment,
        kBogusComment,
    };

    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

    void StartName(char c, bool end) {
        state_ = kTagName;
        endTag_ = end;
        name_[0] = Lower(c);
        nameLength_ = 1;
    }

    std::string_view Name() const {
        return std::string_view(name_, nameLength_ <= sizeof name_ ? nameLength_ : 0);
    }

    static bool IsRawText(std::string_view n) {
        static constexpr std::string_view kRaw[] = {"script", "style",  "title",   "textarea",
                                                    "xmp",    "iframe", "noembed", "noframes"};
        for (std::string_view r : kRaw)
            if (n == r) return true;
        return false;
    }

    void EmitTag() {
        if (raw_) {
            // only the raw-text element's own end tag gets here
            raw_ = false;
            state_ = kData;
            return;
        }
        raw_ = !endTag_ && IsRawText(Name());
        if (raw_) {
            rawLength_ = nameLength_;
            std::memcpy(rawName_, name_, nameLength_);
        }
        state_ = raw_ ? kRawText : kData;
    }

    // "</" and the raw-text element's name, then a blank, "/", ">" or the line's end.
    bool EndTagAhead(std::string_view text, std::size_t i) const {
        if (i + 2 + rawLength_ > text.size() || text[i + 1] != '/') return false;
        for (std::size_t k = 0; k < rawLength_; ++k)
            if (Lower(text[i + 2 + k]) != rawName_[k]) return false;
        const std::size_t after = i + 2 + rawLength_;
        return after == text.size() || IsSpace(text[after]) || text[after] == '/' ||
               text[after] == '>';
    }

    State state_ = kData;
    bool endTag_ = false;
    bool raw_ = false;  // inside a raw-text element, or reading its end tag
    bool bang_ = false;
    int dashes_ = 0;
    char name_[8] = {};
    std::size_t nameLength_ = 0;
    char rawName_[8] = {};
    std::size_t rawLength_ = 0;
};

}  // namespace vorlan::scan
