// Conversions between the program's byte strings and Qt's strings. Addresses
// and file names are UTF-8 on Linux.
#pragma once

#include <QString>
#include <string>

namespace vorlan {

inline QString ToQ(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string FromQ(const QString& s) {
    return s.toUtf8().toStdString();
}

}  // namespace vorlan
