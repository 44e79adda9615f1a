// The catalogue's full-text index. It keeps the words of each offline copy
// and where they stand, not the text itself: the copies on disk hold that,
// and the snippets shown with a search are made from them. The index
// cannot take a page's words back without the text they came from, so a
// page recorded again gets a row of its own, and its old row, no longer
// tied to any page, is left out of every search until a rebuild drops it.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

namespace sql {
class Db;
}

namespace catalogue_text {

// The catalogue's form with this index.
inline constexpr int kVersion = 2;

// The catalogue's form: kVersion, or 1 for the one before it.
int Form(sql::Db& db);

// Makes the index in a catalogue of the form before it (version 1, which
// kept each page's text besides its index), carrying over what it held, in
// one transaction: cut short, the catalogue stays as it was. Does nothing
// to a catalogue already of this form. Returns whether it carried a
// catalogue over; throws sql::Error when the catalogue cannot be read or is
// of another form.
bool Prepare(sql::Db& db);
// Frees the room the earlier form's copies of the text took; when another
// connection holds the file, it is left for a later opening.
void Compact(sql::Db& db);

// The words of page (the pages table's id) in place of any it had.
void Put(sql::Db& db, std::int64_t page, const std::string& title, const std::string& text);
// page's words out of every search.
void Forget(sql::Db& db, std::int64_t page);
// Words indexed ahead of the page they are to be of: a row of no page, out
// of every search (an orphan) until Claim ties it to its page. Returns it.
std::int64_t Stage(sql::Db& db, const std::string& title, const std::string& text);
// Ties the staged row to page, in place of any words it had; false when the
// row is gone (the index was emptied meanwhile).
bool Claim(sql::Db& db, std::int64_t row, std::int64_t page);
// Takes a staged row's words out of the index again: given as they were staged.
void Unstage(sql::Db& db, std::int64_t row, const std::string& title, const std::string& text);
// Rows no page has any more; a rebuild is due when they outnumber the pages.
std::int64_t Orphans(sql::Db& db);
// Empties the index, for a rebuild that puts every page back.
void Clear(sql::Db& db);

// The SQL of a search: the pages table's columns given as `p.`, ranked,
// the expression bound to ?1 and the limit to ?2. A catalogue of the form
// before (form 1) is read as it is where it cannot be carried over.
std::string RankedSearch(const std::string& columns, int form = kVersion);
// The number of pages the expression finds.
std::int64_t CountMatches(sql::Db& db, const std::string& match, int form = kVersion);

}  // namespace catalogue_text
}  // namespace vorlan
