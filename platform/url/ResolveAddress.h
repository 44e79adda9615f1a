// Web address resolution as a browser does it, for references the rewriter
// finds in saved pages and style sheets.
#pragma once

#include <memory>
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

// The file: address of a local path, fully encoded.
std::string FileAddress(const std::string& path);

// A document's base address, against which its references resolve as a
// browser resolves them (any scheme, fragment kept), fully encoded. The one
// place outside the browser adapter where the URL library is seen.
class BaseAddress {
  public:
    explicit BaseAddress(const std::string& address);
    ~BaseAddress();
    BaseAddress(const BaseAddress&) = delete;
    BaseAddress& operator=(const BaseAddress&) = delete;
    // The base becomes ref resolved against it, as a BASE element makes it.
    void Rebase(const std::string& ref);
    std::string Resolve(const std::string& ref) const;

  private:
    struct Url;
    std::unique_ptr<Url> url_;
};

}  // namespace vorlan
