// Sorts a page's links into the site link index:
// "~!~" folders "~!~" pages "~!~" sites, each list of entries ending in "|".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "site/cGSN.h"

namespace vorlan {

// PageLinks: entries 0 to size-2 are visited, the last one never.
// parser is left holding the pieces of the last link it parsed.
std::string BuildSiteLinkIndex(cGSN& parser, const std::vector<std::string>& PageLinks,
                               const std::string& Root, std::int32_t TreeDepth);

// A "|" list contains text when it is not empty and text is empty or occurs
// anywhere in it, entry boundaries aside.
bool ListContains(const std::string& list, const std::string& text);

}  // namespace vorlan
