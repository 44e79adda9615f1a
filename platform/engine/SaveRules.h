// The rules of the browser component's complete-page save that the archive
// relies on, in one place for the engine's adapter and the tests' browser:
// where the save lands, the line naming the page's address, and the line
// ends it writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlan {

class cRegistry;

// The saved copy's path without its extension, "<Save Directory>/<title>":
// nothing when the setting names no existing folder (the save never makes
// one, so a folder named after a query is never created), or when the title
// is no single safe name (a page's own title may hold anything; the files
// must stay in the save folder, "<title>_files" included).
std::optional<std::string> SaveBase(const std::string& registryStore, const std::string& title);
// The same through a store its caller keeps open, for a save of every page.
std::optional<std::string> SaveBase(cRegistry& store, const std::string& title);

// The web address (http or https) that the saved copy's "<!-- saved from
// url=(NNNN)ADDRESS -->" names in its first kSavedMarkReach bytes (the
// engine writes it on the second line); empty when it names none. The one
// reader of the line: the rewriter, the archive's tools and the locator all
// take the address from here.
inline constexpr std::size_t kSavedMarkReach = 4096;
std::string SavedFromAddress(std::string_view text);

// Every lone "\n" made "\r\n", as the browser component writes a page.
std::string CrLfText(const std::string& text);
// A page the engine saved in UTF-16 (it starts with a byte order mark) in
// UTF-8 with its mark, as the rest of the archive reads pages; any other
// text as it is.
std::string AsUtf8(std::string text);
// The address in the saved copy's "<!-- saved from url=(NNNN)... -->"
// without a user name or password, its length made to match, and every
// address of the copy that carries that same user name and password
// without them.
std::string WithoutSavedUserInfo(std::string text);
// The saved copy's "saved from url" line naming address (a web address)
// where it names none: a private profile's save writes "about:internet"
// there, and the archive tells whose a copy is by that line. A line naming
// a web address, or no line, stays as it is.
std::string WithSavedFromAddress(std::string text, const std::string& address);
// These on a saved copy of the page at address, rewritten only when it
// changes, and the user name and password out of the frames saved in its
// "_files" folder too. Throws FileError.
void ToCrLf(const std::string& path, const std::string& address = {});

}  // namespace vorlan
