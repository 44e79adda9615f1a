// The pages saved from real sites and the fixture pages of what real pages
// hold, for the tests that read every one of them.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vorlan::test {

inline std::vector<std::filesystem::path> RealAndFixturePages(const std::string& corpus,
                                                              const std::string& source) {
    std::vector<std::filesystem::path> files;
    for (const std::string& dir : {corpus, source + "/tests/fixtures/web"}) {
        std::error_code ec;
        if (dir.empty() || !std::filesystem::is_directory(dir, ec)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.path().extension() == ".html") files.push_back(e.path());
    }
    return files;
}

}  // namespace vorlan::test
