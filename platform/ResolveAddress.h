// Web address resolution as a browser does it, for references the rewriter
// finds in saved pages and style sheets.
#pragma once

#include <string>

namespace vorlan {

// ref resolved against base; empty when the result is no http or https
// address (data:, javascript:, file:, a malformed reference).
std::string ResolveWebAddress(const std::string& base, const std::string& ref);

}  // namespace vorlan
