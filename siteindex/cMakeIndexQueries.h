// Turns a site link index into index queries: addresses, without a scheme,
// of the folder index pages and the pages that the index names.
#pragma once

#include <string>
#include <vector>

namespace vorlan {

// The same without handing the thread over (Yield): for any thread.
std::string IndexQueriesOf(const std::vector<std::string>& Indeces, const std::string& NetRoot);

class cMakeIndexQueries {
  public:
    // Indeces: the index split at "~!~" (elements 1 and 2 are read);
    // NetRoot: the page's host. Returns entries each ending with "|".
    std::string MakeIndexQueries(const std::vector<std::string>& Indeces,
                                 const std::string& NetRoot);
};

}  // namespace vorlan
