// Offline copies that an earlier refresh moved aside ("X.html.before-refresh")
// and never put back when the run was cut short. A refresh no longer moves
// anything aside; what such a run left is settled here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorlan {

inline constexpr const char* kSetAsideSuffix = ".before-refresh";

struct SettledCopies {
    std::vector<std::string> restored;  // back as X.html, which was missing or empty
    std::vector<std::string> removed;   // X.html was there whole
};

// Every set-aside copy under the archive root: put back where its offline
// copy is missing (or empty), removed where the offline copy is there.
// Symbolic links are not followed; what cannot be done is left as it is.
SettledCopies SettleSetAsideCopies(const std::string& archiveRoot);

}  // namespace vorlan
