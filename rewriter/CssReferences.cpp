#include "rewriter/CssReferences.h"

#include <cstdint>

#include "platform/files/TextPieces.h"
#include "platform/files/Utf8.h"

namespace vorlan {

namespace {

bool IsNewline(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || IsNewline(c);
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// A character of a name; bytes of UTF-8 beyond ASCII all are.
bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || u >= 0x80;
}

// Characters an unquoted url() value may not hold.
bool IsNonPrintable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x08 || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}

class Scanner {
  public:
    Scanner(std::string_view css, const std::function<void(const CssReference&)>& found)
        : css_(css), found_(found) {}

    void Run() {
        while (i_ < css_.size()) {
            const char c = css_[i_];
            if (c == '/' && At(i_ + 1) == '*') {
                SkipComment();
            } else if (c == '"' || c == '\'') {
                std::string ignored;
                ReadString(ignored);
            } else if (c == '@' || c == '#') {
                ++i_;
                const std::string name = ReadName();
                if (c == '@' && name == "import") Import();
                if (c == '@' && name == "namespace") Namespace();
            } else if (IsNameChar(c) || ValidEscape(i_)) {
                const std::size_t start = i_;
                const std::string name = ReadName();
                if (name == "url" && At(i_) == '(') Url(start, false);
            } else {
                ++i_;
            }
        }
    }

  private:
    char At(std::size_t k) const { return k < css_.size() ? css_[k] : '\0'; }
    bool End() const { return i_ >= css_.size(); }

    // A backslash at k that escapes what follows: not one before a line end.
    bool ValidEscape(std::size_t k) const {
        return css_[k] == '\\' && !(k + 1 < css_.size() && IsNewline(css_[k + 1]));
    }

    void SkipComment() {
        const std::size_t close = css_.find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? css_.size() : close + 2;
    }

    void SkipBlanks() {
        while (!End() && IsBlank(css_[i_])) ++i_;
    }

    void SkipBlanksAndComments() {
        for (;;) {
            SkipBlanks();
            if (At(i_) != '/' || At(i_ + 1) != '*') return;
            SkipComment();
        }
    }

    // The escape whose backslash is at i_, decoded onto out.
    void Escape(std::string& out) {
        ++i_;
        if (End()) {
            AppendUtf8(out, kReplacementCharacter);
            return;
        }
        if (!IsHex(css_[i_])) {
            // the character itself; of a longer one its lead byte, the rest follows
            out += css_[i_++];
            return;
        }
        std::uint32_t cp = 0;
        for (int digits = 0; digits < 6 && !End() && IsHex(css_[i_]); ++digits, ++i_)
            cp = cp * 16 + static_cast<std::uint32_t>(HexValue(css_[i_]));
        // one blank ends the number; a CR LF counts as one
        if (!End() && IsBlank(css_[i_])) i_ += css_[i_] == '\r' && At(i_ + 1) == '\n' ? 2 : 1;
        AppendUtf8(out, cp == 0 ? kReplacementCharacter : cp);
    }

    // A name from i_, decoded and in lower case, as far as it goes.
    std::string ReadName() {
        std::string name;
        while (!End()) {
            if (css_[i_] == '\\' && ValidEscape(i_))
                Escape(name);
            else if (IsNameChar(css_[i_]))
                name += css_[i_++];
            else
                break;
        }
        for (char& c : name) c = LowerAscii(c);
        return name;
    }

    enum class StringEnd { kClosed, kTextEnd, kLineEnd };

    // The string whose quote is at i_, decoded onto value. A line end cuts
    // it short (CSS reads that as a bad string and what follows as new
    // tokens); the text's end closes it.
    StringEnd ReadString(std::string& value) {
        const char quote = css_[i_++];
        while (!End()) {
            const char c = css_[i_];
            if (c == quote) {
                ++i_;
                return StringEnd::kClosed;
            }
            if (IsNewline(c)) return StringEnd::kLineEnd;
            if (c != '\\') {
                value += c;
                ++i_;
            } else if (i_ + 1 >= css_.size()) {
                ++i_;
            } else if (IsNewline(css_[i_ + 1])) {
                // the line continues
                i_ += css_[i_ + 1] == '\r' && At(i_ + 2) == '\n' ? 3 : 2;
            } else {
                Escape(value);
            }
        }
        return StringEnd::kTextEnd;
    }

    // A string value at i_ into r; false when it is a bad string.
    bool StringValue(CssReference& r) {
        r.valueAt = i_ + 1;
        const StringEnd end = ReadString(r.value);
        r.valueLength = i_ - r.valueAt - (end == StringEnd::kClosed ? 1 : 0);
        return end != StringEnd::kLineEnd;
    }

    // After an @import's name: the string or url() it loads.
    void Import() {
        SkipBlanksAndComments();
        if (End()) return;
        if (css_[i_] == '"' || css_[i_] == '\'') {
            CssReference r;
            r.at = i_;
            r.import = true;
            if (!StringValue(r)) return;
            r.length = i_ - r.at;
            Found(r);
            return;
        }
        const std::size_t start = i_;
        const std::string name = ReadName();
        if (name == "url" && At(i_) == '(') Url(start, true);
    }

    // An @namespace names its namespace with a string or url(): no file
    // to load.
    void Namespace() {
        SkipBlanksAndComments();
        std::size_t start = i_;
        std::string name = ReadName();
        if (!name.empty() && At(i_) != '(') {
            SkipBlanksAndComments();  // past the prefix
            start = i_;
            name = ReadName();
        }
        quiet_ = true;
        if (name == "url" && At(i_) == '(') Url(start, false);
        quiet_ = false;
    }

    void Found(const CssReference& r) {
        if (!quiet_) found_(r);
    }

    // A url( whose name starts at `start`, its "(" at i_.
    void Url(std::size_t start, bool import) {
        ++i_;
        SkipBlanks();
        CssReference r;
        r.at = start;
        r.import = import;
        if (!End() && (css_[i_] == '"' || css_[i_] == '\'')) {
            // url("...") is a function holding a string: blanks, then ")"
            if (!StringValue(r)) return;
            SkipBlanksAndComments();
            if (!End() && css_[i_] != ')') return;  // more than one value: none
            if (!End()) ++i_;
            r.length = i_ - r.at;
            Found(r);
            return;
        }
        r.valueAt = i_;
        for (;;) {
            if (End() || css_[i_] == ')') {
                r.valueLength = i_ - r.valueAt;
                break;
            }
            const char c = css_[i_];
            if (IsBlank(c)) {
                r.valueLength = i_ - r.valueAt;
                SkipBlanks();
                if (End() || css_[i_] == ')') break;
                return BadUrl();
            }
            if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) return BadUrl();
            if (c == '\\') {
                if (!ValidEscape(i_)) return BadUrl();
                Escape(r.value);
            } else {
                r.value += c;
                ++i_;
            }
        }
        if (!End()) ++i_;
        r.length = i_ - r.at;
        Found(r);
    }

    // What is left of a bad URL, up to its ")": no reference, and nothing
    // inside it starts one.
    void BadUrl() {
        while (!End() && css_[i_] != ')') i_ += ValidEscape(i_) ? 2 : 1;
        if (!End()) ++i_;
    }

    std::string_view css_;
    const std::function<void(const CssReference&)>& found_;
    std::size_t i_ = 0;
    bool quiet_ = false;
};

}  // namespace

void ScanCssReferences(std::string_view css,
                       const std::function<void(const CssReference&)>& found) {
    Scanner(css, found).Run();
}

std::vector<CssReference> CssReferences(std::string_view css) {
    std::vector<CssReference> out;
    ScanCssReferences(css, [&](const CssReference& r) { out.push_back(r); });
    return out;
}

}  // namespace vorlan
