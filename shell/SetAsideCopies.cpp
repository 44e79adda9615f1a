#include "shell/SetAsideCopies.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace vorlan {

SettledCopies SettleSetAsideCopies(const std::string& archiveRoot) {
    namespace fs = std::filesystem;
    SettledCopies out;
    const std::string_view suffix = kSetAsideSuffix;
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             archiveRoot, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            it->is_regular_file(ec) && !it->is_symlink(ec))
            found.push_back(it->path());
    }
    for (const fs::path& aside : found) {
        std::string copy = aside.string();
        copy.resize(copy.size() - suffix.size());
        std::error_code e;
        const auto status = fs::symlink_status(copy, e);
        if (fs::is_regular_file(status) && fs::file_size(copy, e) > 0 && !e) {
            if (fs::remove(aside, e)) out.removed.push_back(copy);
        } else if (!fs::exists(status) || fs::is_regular_file(status)) {
            // one step: the copy is never missing or half there
            if (std::rename(aside.c_str(), copy.c_str()) == 0) out.restored.push_back(copy);
        }
    }
    return out;
}

}  // namespace vorlan
