// What a site's robots.txt allows a crawler, as the robots exclusion
// protocol reads it: the group naming the crawler's product token (else
// the "*" group), the longest matching Allow or Disallow rule deciding,
// "*" matching any run of characters and "$" the end of the path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorlan {

class RobotsTxt {
  public:
    // The bytes of a robots.txt that are read; a longer file is obeyed as
    // far as that, less the line cut there.
    static constexpr std::size_t kMaxBytes = std::size_t{500} * 1024;

    RobotsTxt() = default;  // allows everything (no robots.txt)
    RobotsTxt(const std::string& text, const std::string& productToken);
    // What a robots.txt that could not be read means: nothing is allowed.
    static RobotsTxt DisallowingAll();

    // path: the address's path and query, from its first "/".
    bool Allows(const std::string& path) const;

  private:
    struct Rule {
        std::string pattern;
        bool allow;
    };
    std::vector<Rule> rules_;
};

}  // namespace vorlan
