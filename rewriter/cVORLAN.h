// The offline page rewriter: turns the browser engine's saved copy
// <Page>.htm (with <Page>_files/) into the offline copy <Page>.html, whose
// references point into the site's archive folder instead of the network,
// and gathers the page's resources into the site's shared folders.
//
// One object holds the state of one page at a time: openVORLAN and the
// GetSiteIndeces that follows it must not interleave with another page's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/HTMLDocument.h"
#include "platform/net/cReadCacheFile.h"
#include "rewriter/ResourceGatherer.h"
#include "rewriter/TextScan.h"
#include "site/cGSN.h"

namespace vorlan {

// The Filters dialog's "Remove Scripts": true (-1) cuts scripts out of the
// offline copy. Off at every start.
inline std::int16_t RemoveScriptsFilter = 0;

class cVORLAN {
  public:
    using CacheReaderFactory = std::function<std::unique_ptr<cReadCacheFile>()>;

    // makeCacheReader: a fresh cache reader for a page that holds applets.
    explicit cVORLAN(CacheReaderFactory makeCacheReader = {});

    std::string Protocol;  // lower case
    std::string NetRoot;   // lower case, ends with "/"
    std::string ARCRoot;   // the site's archive folder, ends with the separator
    std::string ArcPath;   // the page's archive folder, ends with the separator
    std::int32_t TreeDepth = 0;
    std::string Page;

    // Set by the caller before openVORLAN: the page's own title, taken
    // before the locator renamed the document (the offline copy carries
    // it), and the live page's style sheet addresses (to place the sheets
    // the engine saved) and resource addresses (to give a reference to a
    // file the save did not write its address back). Empty: the saved
    // copy's title stays.
    std::string OwnTitle;
    std::string PageAddress;  // what the page's references resolve against
    std::vector<std::string> LiveStyleSheets;
    std::vector<std::string> LiveResources;

    // After openVORLAN: the files of the shared folders the page brought
    // (absolute paths) with the addresses they came from, as far as known.
    std::vector<FileOrigin> Origins;
    // After openVORLAN: the offline copy's markup as written, for whoever
    // takes it next (the catalogue reads its text); empty when none was.
    std::string OfflineText;

    // Set by a caller that makes the page's links meanwhile, from the same
    // document: openVORLAN returns those instead of making them again
    // (none: it does).
    std::function<std::optional<std::vector<std::string>>()> LinksMadeAside;
    // Raised as soon as the offline copy is written, before openVORLAN
    // returns: nothing of the page can fail after it.
    std::function<void()> OfflineWritten;
    // Raised when the saved copy cannot be read or the offline copy written.
    std::function<void(const std::string& ErrMsg)> LoadError;
    // Raised by FolderParseNCopy for each link it leaves out because it
    // leads outside the tree being copied.
    std::function<void(const std::string& ErrMsg)> LinkSkipped;

    // Returns the page's links to .html pages of the site, then one empty
    // entry. After LoadError nothing is written and the list is just that entry.
    std::vector<std::string> openVORLAN(IHTMLDocument* hDoc, const std::string& PC,
                                        const std::string& NR, const std::string& AR,
                                        const std::string& AP, const std::string& PG);

    // The site link index of the page openVORLAN has just rewritten.
    std::string GetSiteIndeces(const std::vector<std::string>& PageLinks, const std::string& Root);

    // What openVORLAN returns of a document with these links, and the tree
    // depth GetSiteIndeces reads, from openVORLAN's PC, NR, AR and AP: for
    // an index made while the page is rewritten.
    static std::vector<std::string> PageLinksOf(const ElementCollection& links,
                                                const std::string& NR);
    static std::int32_t TreeDepthOf(const std::string& NR, const std::string& AR,
                                    const std::string& AP);

    // Copies an archive tree below StartDir to CopyToRoot, re-pointing the BASE
    // elements of its offline copies from CaptureRoot to MapToRoot. Throws
    // FileError on a failure, and before copying anything when CopyToRoot
    // lies inside the tree.
    void FolderParseNCopy(std::string StartDir, const std::string& CaptureRoot,
                          const std::string& CopyToRoot, const std::string& MapToRoot);

    // The most threads the line scan of a long page is parted among (1 scans
    // it line after line), and the fewest lines a part takes: below that a
    // thread costs more than it saves.
    std::size_t ScanParts = 4;
    std::size_t LinesPerPart = 1000;
    // The most resources a page's save reads at once.
    static constexpr int kReadsAtOnce = 8;

    // The line scan and its helpers, on the state fields above.
    void HoldDocument(IHTMLDocument* hDoc) { hDoc_ = hDoc; }
    void RewriteLines(std::vector<std::string>& lines);
    const std::string& RepairLinks(std::string& line, const std::string& page) const;
    std::string InsertBaseTag(const std::string& line, std::int64_t& h) const;
    std::string RewriteBaseLine(std::string& text, const std::string& CaptureRoot,
                                const std::string& MapToRoot, bool yield = true) const;

  private:
    void CopySubfolderImages();
    void SaveCachedApplets();
    // The saved copy's bytes, in `read` unless the document holds them.
    const std::string& ReadSavedPage(const std::string& folder, const std::string& page,
                                     std::string& read);
    void WriteOfflinePage(const std::string& folder, const std::string& text,
                          const std::string& page);
    std::map<std::string, std::string> CopyPageImages(
        const std::string& page, const std::map<std::string, std::string>& sheets);
    std::map<std::string, std::string> CopyPageScripts(const std::string& page);
    std::string GatherResources(const std::string& text);
    void NoteSavedOrigins(const std::map<std::string, std::string>& images,
                          const std::map<std::string, std::string>& scripts);
    void PutOwnTitle(std::vector<std::string>& lines) const;
    std::vector<std::string> CollectPageLinks() const;
    static std::vector<std::string> LinksOf(const ElementCollection& links,
                                            const std::string& netRoot);

    // Where the line scan stands between two lines. A tag may run over
    // several lines; keepTag: the open tag's addresses stay.
    struct LineScan {
        scan::MarkupScan markup;
        bool keepTag = false;
        bool inScript = false;
        bool baseInserted = false;
        // A part scanned ahead of the lines before it: it stops before a
        // line that ends the page or reaches past itself (stopped), and owes
        // the yields of the script blocks it opened.
        bool ahead = false;
        bool stopped = false;
        int yields = 0;
        // Whether a scan that stands here goes on as one that stands at o.
        bool GoesOnAs(const LineScan& o) const;
    };
    // Line i; true when the scan has passed the last line.
    bool ScanLine(std::vector<std::string>& lines, std::size_t& i, std::size_t last, LineScan& at,
                  std::string_view files) const;
    bool VisitOutside(std::vector<std::string>& lines, std::size_t& i, std::size_t last,
                      LineScan& at, const std::string& kept, std::string text) const;
    bool DocumentHasBase() const;
    bool OpensHead(std::string& line, bool ownLine) const;
    void RepairLinks(std::string& line, const std::string& page, scan::MarkupScan& markup,
                     bool& keep) const;
    const std::vector<std::string>& SiteForms() const;
    std::size_t SiteFormAt(std::string_view line, std::size_t at) const;
    std::size_t SiteFormPrefix(std::string_view value) const;
    std::string ScriptRefs(std::string element) const;

    IHTMLDocument* hDoc_ = nullptr;
    CacheReaderFactory makeCacheReader_;
    std::unique_ptr<cReadCacheFile> cacheReader_;
    cGSN gsn_;
    bool loadFailed_ = false;
    int engineBases_ = 0;  // the engine's own <base href="."> in the saved copy
    std::map<std::string, std::string> sheets_;
    ResourceGatherer gatherer_;
    // The site prefix Protocol + NetRoot in every form a page writes it
    // (http, https, scheme-relative; with or without "www."), longest first.
    mutable std::string formsProtocol_, formsNetRoot_;
    mutable std::vector<std::string> siteForms_;
    // How the saved copy names its resource folder: "<Page>_files/".
    mutable std::string filesOf_, filesRef_;
};

// Splits at every CR LF pair; joins with CR LF between neighbours.
std::vector<std::string> SplitLines(const std::string& text);
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace vorlan
