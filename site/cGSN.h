// Cuts a web address into the pieces the archive is laid out by: site name,
// host, the folders of its path and the page name. All pieces are upper case.
#pragma once

#include <string>

namespace vorlan {

class cGSN {
  public:
    std::string Protocol;
    std::string Domain;
    std::string Root;
    std::string NetRoot;
    std::string SubFolder;
    std::string folders;
    std::string Page;

    // Upper-cases URL in place (ASCII only), without its fragment and any
    // user name and password, and returns the site name, or the empty string
    // when URL is no web address (no recognised prefix at its start, or
    // nothing after the prefix).
    std::string GetSiteName(std::string& URL);
};

}  // namespace vorlan
