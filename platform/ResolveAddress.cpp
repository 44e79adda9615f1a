#include "platform/ResolveAddress.h"

#include <QUrl>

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

}  // namespace vorlan
