// Web address resolution as a browser does it, for references the rewriter
// finds in saved pages and style sheets.
#pragma once

#include <string>
#include <string_view>

namespace vorlan {

// ref resolved against base; empty when the result is no http or https
// address (data:, javascript:, file:, a malformed reference).
std::string ResolveWebAddress(const std::string& base, const std::string& ref);

// Whether an address is an absolute http or https address that resolving
// gives back exactly as written: most links of a saved page are, and telling
// so costs far less than resolving them.
bool IsPlainWebAddress(std::string_view address);

}  // namespace vorlan
