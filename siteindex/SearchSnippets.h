// The snippets of a search, made from the offline copies found: their text
// is read as the catalogue read it, on several threads, and a small index
// in memory, made as the catalogue's is, marks the hits.
#pragma once

#include <string>
#include <vector>

namespace vorlan {

// For each copy (path below root, with its title), the text around the
// hits of match (a full-text expression), each hit between kHitStart and
// kHitEnd; "" for a copy that is gone, unreadable, leads out of the archive,
// or no longer holds the words in its text.
std::vector<std::string> SnippetsFromCopies(const std::string& root,
                                            const std::vector<std::string>& paths,
                                            const std::vector<std::string>& titles,
                                            const std::string& match);

// An offline copy's text as the catalogue indexes it: "" when it cannot be
// read, is no regular file or is larger than the limit.
std::string CopyText(const std::string& file, std::size_t limit);

}  // namespace vorlan
