// The references of style text (a style sheet, a style element's contents
// or a style attribute's value), read as a CSS tokenizer reads them:
// url(...) in any letter case, its value quoted or not, and the two forms
// of @import ("..." and url(...)). Nothing inside a comment or a string is a
// reference, nor a url() that CSS reads as a bad URL (a blank, quote or "("
// inside an unquoted value), nor a name that only ends in "url" (myurl()).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

struct CssReference {
    // The whole of it: "url( 'a.png' )", or the string of an @import "a.css".
    std::size_t at = 0, length = 0;
    // The value as written, without its quotes and the blanks around it.
    std::size_t valueAt = 0, valueLength = 0;
    // The value as CSS reads it: its escapes decoded (a line continued in a
    // string is joined, "\31 " is "1", "\)" is ")").
    std::string value;
    bool import = false;  // what an @import rule loads: a style sheet
};

// Every reference of css, in the order they stand, each to `found`.
void ScanCssReferences(std::string_view css, const std::function<void(const CssReference&)>& found);
std::vector<CssReference> CssReferences(std::string_view css);

}  // namespace vorlan
