#include "platform/SaveRules.h"

#include "platform/Module1.h"
#include "platform/cRegistry.h"

namespace vorlan {

std::optional<std::string> SaveBase(const std::string& registryStore, const std::string& title) {
    std::string dir = ReadUserText(registryStore, kBrowserKey, "Save Directory", "");
    if (dir.empty()) return std::nullopt;
    if (dir.back() != '/') dir += '/';
    if (!IsFolder(dir)) return std::nullopt;
    if (!IsSafeName(title, 6)) return std::nullopt;  // + "_files"
    return ResolveCase(dir) + title;
}

std::string CrLfText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

void ToCrLf(const std::string& path) {
    std::string text;
    ReadTextFile(path, text);
    const std::string out = CrLfText(text);
    if (out.size() != text.size()) WriteTextFile(path, out);
}

}  // namespace vorlan
