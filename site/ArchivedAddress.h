// The web address a place in the archive stands for. A link of an offline
// copy names its target by the site's path below the site folder, so a page
// never archived is still known by the address the link had on the site.
#pragma once

#include <string>
#include <vector>

namespace vorlan {

// path: a file or folder below root (root ends with "/"), as a link of an
// offline copy led to it. siteAddresses: addresses of pages the site may be
// (the page that linked, the home address); the scheme and host of the first
// whose site name is the site folder's are taken, else the folder is taken as
// the host, on http. "" when path lies in no site folder of root.
std::string WebAddressOfArchivePath(const std::string& root, const std::string& path,
                                    const std::vector<std::string>& siteAddresses);

}  // namespace vorlan
