#include "platform/engine/SaveRules.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/files/Module1.h"
#include "platform/files/Utf8.h"
#include "platform/store/cRegistry.h"

namespace vorlan {

std::optional<std::string> SaveBase(const std::string& registryStore, const std::string& title) {
    cRegistry store(registryStore);
    return SaveBase(store, title);
}

std::optional<std::string> SaveBase(cRegistry& store, const std::string& title) {
    store.ClassKey = HKEY_CURRENT_USER;
    store.SectionKey = kBrowserKey;
    store.ValueKey = "Save Directory";
    store.Default = std::string();
    store.Plain = true;
    const RegVariant v = store.Value();
    const auto* text = std::get_if<std::string>(&v);
    std::string dir = text ? *text : std::string();
    if (dir.empty()) return std::nullopt;
    if (dir.back() != '/') dir += '/';
    if (!IsFolder(dir)) return std::nullopt;
    if (!IsSafeName(title, 6)) return std::nullopt;  // + "_files"
    return ResolveCase(dir) + title;
}

std::string CrLfText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // a line at a time: a saved page has tens of thousands
    std::size_t from = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
        out.append(text, from, nl - from);
        if (nl == 0 || text[nl - 1] != '\r') out += '\r';
        out += '\n';
        from = nl + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string AsUtf8(std::string text) {
    const bool little = text.compare(0, 2, "\xFF\xFE") == 0;
    if (!little && text.compare(0, 2, "\xFE\xFF") != 0) return text;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(text[i]),
                   b = static_cast<unsigned char>(text[i + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    std::string out = "\xEF\xBB\xBF";
    out.reserve(text.size());
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < text.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, cp);  // half a pair goes as U+FFFD
    }
    return out;
}

namespace {

// The engine's "<!-- saved from url=(NNNN)ADDRESS -->" at the start of a
// saved copy: open is where NNNN starts, close its ")", end the " -->".
struct SavedMark {
    std::size_t open, close, end;
};

// A line is changed only this near the start, where the engine writes it.
constexpr std::size_t kSavedMarkEditReach = 1024;

std::optional<SavedMark> FindSavedMark(std::string_view text, std::size_t reach) {
    static constexpr std::string_view kMark = "<!-- saved from url=(";
    const std::size_t at = text.find(kMark);
    if (at == std::string_view::npos || at > reach) return std::nullopt;
    const std::size_t open = at + kMark.size(), close = text.find(')', open);
    const std::size_t end = close == std::string_view::npos ? close : text.find(" -->", close);
    if (end == std::string_view::npos || end - close > 8192) return std::nullopt;
    return SavedMark{open, close, end};
}

bool IsWebAddress(const std::string& address) {
    const std::string scheme = ToLowerAscii(address.substr(0, 8));
    return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

std::string WithMarkAddress(const std::string& text, const SavedMark& m,
                            const std::string& address) {
    char length[16];
    std::snprintf(length, sizeof length, "%04zu", address.size());
    return text.substr(0, m.open) + length + ")" + address + text.substr(m.end);
}

}  // namespace

std::string WithSavedFromAddress(std::string text, const std::string& address) {
    if (!IsWebAddress(address) || address.size() > 8000) return text;
    // nothing that could end the comment or the line
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F || c == '<' || c == '>') return text;
    const std::optional<SavedMark> m = FindSavedMark(text, kSavedMarkEditReach);
    if (!m || IsWebAddress(text.substr(m->close + 1, m->end - m->close - 1))) return text;
    return WithMarkAddress(text, *m, address);
}

std::string WithoutSavedUserInfo(std::string text) {
    const std::optional<SavedMark> m = FindSavedMark(text, kSavedMarkEditReach);
    if (!m) return text;
    const std::string address = text.substr(m->close + 1, m->end - m->close - 1);
    const std::string plain = StripUserInfo(address);
    if (plain == address) return text;
    std::string out = WithMarkAddress(text, *m, plain);
    // The engine writes every address it resolved against the page's with
    // the page's user name and password: those too go, as markup writes them.
    const std::size_t scheme = address.find("://");
    const std::size_t infoEnd = UserInfoEnd(address, scheme);
    const std::string info = address.substr(scheme + 3, infoEnd - scheme - 3);
    std::string escaped;
    for (char c : info) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    for (const std::string& form : {info, escaped}) {
        const std::string needle = "//" + form + "@";
        std::string kept;
        kept.reserve(out.size());
        std::size_t last = 0;
        for (std::size_t p = out.find(needle); p != std::string::npos; p = out.find(needle, last)) {
            kept.append(out, last, p - last);
            kept += "//";
            last = p + needle.size();
        }
        kept.append(out, last, std::string::npos);
        out = std::move(kept);
    }
    return out;
}

std::string SavedFromAddress(std::string_view text) {
    const std::optional<SavedMark> m = FindSavedMark(text, kSavedMarkReach);
    if (!m) return {};
    std::string address(text.substr(m->close + 1, m->end - m->close - 1));
    return IsWebAddress(address) ? address : std::string();
}

void ToCrLf(const std::string& path, const std::string& address) {
    std::string text;
    ReadTextFile(path, text);
    const std::string out =
        CrLfText(WithoutSavedUserInfo(WithSavedFromAddress(AsUtf8(text), address)));
    if (out != text) WriteTextFile(path, out);

    // The frames saved beside it resolved their addresses against their own,
    // asked for with the page's user name and password.
    if (!EndsWith(path, ".htm")) return;
    const std::string files = path.substr(0, path.size() - 4) + "_files";
    if (!IsFolder(files)) return;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(files, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string ext = ToLowerAscii(it->path().extension().string());
        if (!it->is_regular_file(ec) || it->is_symlink(ec) || (ext != ".htm" && ext != ".html"))
            continue;
        std::string frame;
        ReadTextFile(it->path().string(), frame);
        const std::string plain = WithoutSavedUserInfo(frame);
        if (plain != frame) WriteTextFile(it->path().string(), plain);
    }
}

}  // namespace vorlan
