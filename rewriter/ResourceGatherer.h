// What the engine's complete-page save leaves online: the resources that
// style sheets name (url() backgrounds, @font-face fonts, @import), the
// candidates of srcset and <picture><source>, images in style attributes,
// lazy images in data-src and the page's icon. Each is read from the network
// into the site's shared images folder and its reference pointed there; one
// that cannot be read keeps its reference as it was. A reference the save
// pointed at a file it could not write gets its address back.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rewriter/RecentEntries.h"
#include "siteindex/Provenance.h"

namespace vorlan {

class HtmlTags;
struct HtmlTag;

class ResourceGatherer {
  public:
    // The whole body of an address, nothing when it cannot be read.
    using Fetch = std::function<std::optional<std::string>(const std::string& url)>;

    struct Page {
        std::string base;            // what the page's references resolve against
        std::string imagesFolder;    // the shared images folder, ends with the separator
        std::string resourceFolder;  // <Page>_files/ beside the saved copy, ends likewise
        std::string resourcePrefix;  // how the saved copy names it: "<Page>_files/"
        // The live page's style sheet addresses, to place its saved sheets.
        std::vector<std::string> styleSheets;
        // The live page's resource addresses (what its elements load), to
        // give a reference to a file the save did not write its address back.
        std::vector<std::string> resources;
    };

    // The body and the content type the server gave ("" when none).
    struct Fetched {
        std::string bytes;
        std::string contentType;
        std::string head;  // the response's status and header lines as they came, when known
    };
    using FetchTyped = std::function<std::optional<Fetched>(const std::string& url)>;

    explicit ResourceGatherer(Fetch fetch);
    explicit ResourceGatherer(FetchTyped fetch) : fetch_(std::move(fetch)) {}

    // Rewrites the saved copy's references; `sheets` receives the saved style
    // sheets of the resource folder whose own references were gathered, by
    // file name, with their new text.
    // `scanned`, when it was read from these very bytes, saves reading them again.
    std::string GatherPage(const std::string& html, const Page& page,
                           std::map<std::string, std::string>& sheets,
                           const HtmlTags* scanned = nullptr);

    // The references of a style sheet resolved against base, gathered into
    // imagesFolder, and written as refPrefix + the stored name.
    std::string GatherStyleSheet(const std::string& css, const std::string& base,
                                 const std::string& refPrefix, const std::string& imagesFolder);

    // How many reads this object has made, for the tests and the benchmark.
    int reads() const { return reads_; }

    // For a fetch that is safe to call from several threads at once: the
    // reads a page or style sheet is sure to make go up to `most` at once,
    // ahead of the references that take them; the same reads either way.
    // 1, as made, reads each as its reference comes.
    void ReadAtOnce(int most) { atOnce_ = most; }

    // Each file the gathering stored or found stored, with the address it
    // came from (its path absolute), since the last call.
    std::vector<FileOrigin> TakeOrigins() { return std::exchange(origins_, {}); }

  private:
    std::string GatherSheet(const std::string& css, const std::string& base,
                            const std::string& refPrefix, int depth);
    // The stored name of the resource at url, or nothing. A style sheet is
    // stored with its own references gathered.
    std::optional<std::string> Gather(const std::string& url, bool styleSheet, int depth);
    std::string SavedSheetAddress(const std::string& name, const Page& page,
                                  std::set<std::string>& used) const;
    // The addresses of a page's references that Gather will read for
    // certain, in the order it comes to them.
    // naming: the page's elements that may name a resource, in their order.
    std::vector<std::string> SureReads(const std::vector<const HtmlTag*>& naming,
                                       const HtmlTags& doc, const Page& page) const;
    // Reads those of urls that Gather would read, several at once, for
    // Gather to take.
    void ReadAhead(const std::vector<std::string>& urls);

    FetchTyped fetch_;
    std::string imagesFolder_;
    std::vector<FileOrigin> origins_;
    // Across the pages of a run: every page brings the same logos, and a
    // dead address is not asked again; of a long run, what it used lately.
    static constexpr std::size_t kKeptPerGeneration = 1024;
    struct StoredResource {
        std::string name, type, head;  // the server's type and response head
    };
    RecentEntries<StoredResource> stored_{kKeptPerGeneration};
    RecentEntries<bool> failed_{kKeptPerGeneration};
    int reads_ = 0;
    int atOnce_ = 1;
    // read ahead, by address, for the page being gathered; nothing: it failed
    std::unordered_map<std::string, std::optional<Fetched>> readAhead_;
};

// A name for a file from its address: the last path segment, cut to the
// characters every file system and reference takes.
std::string ResourceFileName(const std::string& url);

// Which of the live page's addresses the engine's save wrote to the file
// name (its last path segment, a " (n)" counter aside), one not in `used`;
// "" when none. The address found is added to `used`.
std::string SavedFileAddress(const std::string& name, const std::vector<std::string>& addresses,
                             std::set<std::string>& used);

// SavedFileAddress for each file of a page's save in turn, with one `used`
// for them all: the addresses are sorted by the name they are saved under
// once, where a scan of every address for each file made a page of
// thousands of images quadratic. addresses must outlive it.
class SavedAddressFinder {
  public:
    explicit SavedAddressFinder(const std::vector<std::string>& addresses);
    std::string Find(const std::string& name);

  private:
    struct Named {
        std::vector<std::size_t> at;  // in addresses, in their order
        std::size_t next = 0;         // those before are all used
    };
    const std::vector<std::string>& addresses_;
    std::unordered_map<std::string, Named> byName_;
    std::unordered_set<std::string> used_;
};

}  // namespace vorlan
