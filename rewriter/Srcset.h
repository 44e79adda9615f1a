// The image candidates of a srcset value (img, source), as HTML parses it:
// a candidate's URL runs to the next blank, so a comma inside it is its own
// ("images/a,b.png 1x"); commas at its end are none of it and end the
// candidate. Its descriptors ("2x", "300w") run to the next comma outside
// parentheses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

struct SrcsetCandidate {
    std::size_t urlAt = 0, urlLength = 0;  // where the URL stands in the value
    std::string url;
    std::string descriptor;  // as written, without the blanks at its ends; empty for none
};

std::vector<SrcsetCandidate> ParseSrcset(std::string_view value);

}  // namespace vorlan
