#include "platform/url/ResolveAddress.h"

#include <QUrl>
#include <array>

namespace vorlan {

std::string ResolveWebAddress(const std::string& base, const std::string& ref) {
    const QUrl b(QString::fromStdString(base));
    const QUrl r(QString::fromStdString(ref));
    if (!b.isValid() || !r.isValid()) return {};
    QUrl u = b.resolved(r);
    const QString scheme = u.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || u.host().isEmpty()) return {};
    u.setFragment(QString());
    return u.toString(QUrl::FullyEncoded).toStdString();
}

std::string FileAddress(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

struct BaseAddress::Url {
    QUrl url;
};

BaseAddress::BaseAddress(const std::string& address)
    : url_(std::make_unique<Url>(Url{QUrl(QString::fromStdString(address))})) {}

BaseAddress::~BaseAddress() = default;

void BaseAddress::Rebase(const std::string& ref) {
    url_->url = url_->url.resolved(QUrl(QString::fromStdString(ref)));
}

std::string BaseAddress::Resolve(const std::string& ref) const {
    return url_->url.resolved(QUrl(QString::fromStdString(ref)))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

namespace {

// The punctuation an address keeps as it is written.
constexpr auto kKeptAsIs = [] {
    std::array<bool, 256> kept{};
    for (char c : std::string_view("-._~/?#&=+,;:@!$*")) kept[static_cast<unsigned char>(c)] = true;
    return kept;
}();

}  // namespace

bool IsPlainWebAddress(std::string_view a) {
    std::size_t i;
    if (a.rfind("http://", 0) == 0)
        i = 7;
    else if (a.rfind("https://", 0) == 0)
        i = 8;
    else
        return false;
    // a host of lower-case labels, no port, no login
    // (labels neither start nor end with "-", and a last label of digits
    // would be read as a number)
    char last = '.';
    std::size_t label = 0;
    bool digits = true;
    for (; i < a.size() && a[i] != '/' && a[i] != '?' && a[i] != '#'; ++i) {
        const char c = a[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'a' && c <= 'z') && c != '-' && c != '.') return false;
        if ((c == '.' || c == '-') && last == '.') return false;
        if (c == '.' && last == '-') return false;
        if (c == '.') {
            label = 0;
            digits = true;
        } else if (++label > 63) {
            return false;
        } else {
            digits = digits && digit;
        }
        last = c;
    }
    if (last == '.' || last == '-' || digits) return false;
    // the rest: characters kept as they are, no dot segments
    bool inPath = true, fragment = false;
    std::size_t segment = i;
    for (; i <= a.size(); ++i) {
        const char c = i < a.size() ? a[i] : '\0';
        if (inPath && (c == '/' || c == '?' || c == '#' || c == '\0')) {
            const std::string_view s = a.substr(segment, i - segment);
            if (s == "/." || s == "/..") return false;
            segment = i;
            if (c != '/') inPath = false;
        }
        if (c == '\0') break;
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '#' && fragment) return false;  // a second one is written encoded
        if (c == '#') fragment = true;
        if (!alnum && !kKeptAsIs[static_cast<unsigned char>(c)]) return false;
    }
    return true;
}

}  // namespace vorlan
