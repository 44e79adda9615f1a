// Arbitrary text through the line scan and the link repair: no crash, no
// read past the line array (the sanitizers watch), lines neither added nor
// removed, lines 0 and 1 untouched, and the lines scanned in parts as in
// turn.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rewriter/cVORLAN.h"

namespace {
class NoBase : public vorlan::IHTMLDocument {
  public:
    std::string title() const override { return {}; }
    void put_title(const std::string&) override {}
    vorlan::ElementCollection applets() const override { return {}; }
    vorlan::ElementCollection images() const override { return {}; }
    vorlan::ElementCollection scripts() const override { return {}; }
    vorlan::ElementCollection links() const override { return {}; }
    vorlan::ElementCollection getElementsByTagName(const std::string&) const override { return {}; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    vorlan::RemoveScriptsFilter = (data[0] & 1) ? -1 : 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    NoBase doc;
    vorlan::cVORLAN r;
    r.Protocol = "http://www.";
    r.NetRoot = "example.com/";
    r.ARCRoot = "/arc/EXAMPLE.COM/";
    r.ArcPath = "/arc/EXAMPLE.COM/NEWS/";
    r.Page = (data[0] & 2) ? "" : "PAGE";
    r.HoldDocument(&doc);

    std::vector<std::string> lines = vorlan::SplitLines(text);
    const std::vector<std::string> before = lines;
    r.RewriteLines(lines);
    if (lines.size() != before.size()) std::abort();
    for (std::size_t i = 0; i < 2 && i < lines.size(); ++i)
        if (lines[i] != before[i]) std::abort();

    // The same lines scanned in parts of a line or more on threads, and in
    // turn: the same lines either way.
    {
        std::vector<std::string> inTurn = before, inParts = before;
        r.ScanParts = 1;
        r.RewriteLines(inTurn);
        r.ScanParts = 4;
        r.LinesPerPart = 1 + data[0] / 16;
        r.RewriteLines(inParts);
        if (inTurn != inParts) std::abort();
    }

    const std::string files = r.Page + "_files/";
    for (std::string line : before) {
        std::size_t swaps = 0;
        for (std::size_t p = line.find(files); p != std::string::npos; p = line.find(files, p + 1))
            ++swaps;
        const std::size_t size = line.size();
        if (&r.RepairLinks(line, r.Page) != &line) std::abort();  // edited in place
        // the repair removes text, or swaps ".\IMAGES\" in for "<Page>_files/"
        const std::size_t longer = files.size() < 9 ? 9 - files.size() : 0;
        if (line.size() > size + swaps * longer) std::abort();
    }
    return 0;
}
