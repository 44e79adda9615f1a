#include "rewriter/cVORLAN.h"

#include <unordered_set>

#include "platform/Module1.h"
#include "rewriter/TextScan.h"

namespace vorlan {

using scan::IFind;
using scan::npos;

namespace {

constexpr std::string_view kScriptEnd = "</SCRIPT>";
constexpr std::string_view kPageEnd = "</BODY></HTML>";

bool Filtering() {
    return RemoveScriptsFilter != 0;
}

// "<SCRIPT" followed by ">" or a blank: `<script>` opens a script as surely
// as `<script src=...>`, while `<scripts>` or `<script-x>` do not.
std::size_t FindScriptStart(std::string_view text, std::size_t from) {
    for (std::size_t s = IFind(text, "<SCRIPT", from); s != npos;
         s = IFind(text, "<SCRIPT", s + 1)) {
        std::size_t next = s + 7;
        if (next < text.size() && (text[next] == '>' || text[next] == ' ' || text[next] == '\t'))
            return s;
    }
    return npos;
}

struct ScriptSplit {
    std::string text;         // the line with its script elements handled
    bool stray = false;       // a "</SCRIPT>" outside any script element
    bool opensBlock = false;  // a script left open at the end of the line
};

// Every script element of the line, left to right. Whole ones are dropped
// when filtering, else kept through keep(); text outside them always stays.
template <typename Keep>
ScriptSplit SplitScripts(const std::string& text, bool filter, Keep keep) {
    ScriptSplit r;
    r.text.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t s = FindScriptStart(text, pos);
        std::size_t segEnd = s == npos ? text.size() : s;
        std::size_t end = IFind(text, kScriptEnd, pos);
        if (end != npos && end < segEnd) r.stray = true;
        r.text.append(text, pos, segEnd - pos);
        if (s == npos) break;
        std::size_t c = IFind(text, kScriptEnd, s);
        if (c == npos) {
            r.opensBlock = true;
            if (!filter) r.text += keep(text.substr(s));
            break;
        }
        if (!filter) r.text += keep(text.substr(s, c + kScriptEnd.size() - s));
        pos = c + kScriptEnd.size();
    }
    return r;
}

// Whether the line holds any tag the scan reacts to; most lines of a page
// hold none and need only the link repair.
bool HoldsScanTag(std::string_view line) {
    for (std::size_t p = line.find('<'); p != npos; p = line.find('<', p + 1)) {
        std::string_view rest = line.substr(p + 1);
        auto is = [&rest](std::string_view tag) {
            if (rest.size() < tag.size()) return false;
            for (std::size_t k = 0; k < tag.size(); ++k)
                if (scan::Upper(rest[k]) != tag[k]) return false;
            return true;
        };
        if (is("SCRIPT") || is("/SCRIPT>") || is("HEAD>") || is("/BODY></HTML>")) return true;
    }
    return false;
}

bool HasStrayScriptEnd(const std::string& line) {
    return SplitScripts(line, true, [](std::string s) { return s; }).stray;
}

void TrimSpaces(std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == npos) {
        s.clear();
        return;
    }
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, b);
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
    return SplitAt(text, "\r\n");
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    return out;
}

cVORLAN::cVORLAN(CacheReaderFactory makeCacheReader)
    : makeCacheReader_(std::move(makeCacheReader)) {}

std::vector<std::string> cVORLAN::openVORLAN(IHTMLDocument* hDoc, std::string PC,
                                             const std::string& NR, const std::string& AR,
                                             const std::string& AP, const std::string& PG) {
    Protocol = ToLowerAscii(PC);
    NetRoot = ToLowerAscii(NR) + "/";
    // The locator's folders below the archive root are upper case already;
    // the root itself keeps its case.
    ARCRoot = AR + "/";
    ArcPath = AP + "/";
    Page = PG;
    ComputeTreeDepth(AR);
    loadFailed_ = false;

    hDoc_ = hDoc;
    hDoc_->put_title(Page);
    if (Page.empty()) hDoc_->put_title("index");
    Yield();

    std::vector<std::string> PageLinks{""};
    try {
        CopySubfolderImages();
        SaveCachedApplets();
        Yield();

        const bool indexPage = Page.rfind("index", 0) == 0 || Page.rfind("Index", 0) == 0;
        std::string text = ReadSavedPage(ArcPath, indexPage ? std::string() : Page);
        // A missing saved copy must not replace an older offline copy.
        if (loadFailed_) return PageLinks;

        std::vector<std::string> lines = SplitLines(text);
        std::string().swap(text);
        if (lines.size() > 1) lines[1] = "<!-- saved from url=(1) -->";
        RewriteLines(lines);

        const std::string resources = ArcPath + Page + "_files/";
        if (hDoc_->images().length() > 0 ||
            (IsFolder(resources) && !ListFolder(resources).empty())) {
            CopyPageImages(Page);
            Yield();
        }
        if (hDoc_->scripts().length() > 0) {
            CopyPageScripts(Page);
            Yield();
        }
        PageLinks = CollectPageLinks();
        WriteOfflinePage(ArcPath, JoinLines(lines), Page);
    } catch (const FileError& e) {
        // Reported like a missing saved copy: the offline copy is not saved.
        if (LoadError) LoadError(e.what());
        return {""};
    }
    return PageLinks;
}

// Separators of ArcPath after the archive root: n + 1 for a page with n
// folders, whatever the root's own length.
void cVORLAN::ComputeTreeDepth(const std::string& AR) {
    const std::string site = AR + "/";
    if (!AR.empty() && ArcPath.compare(0, site.size(), site) == 0) {
        TreeDepth = 1 + CountOccurrences(ArcPath.substr(site.size()), "/");
        return;
    }
    const std::size_t p = ArcPath.find(NetRoot);
    const std::size_t p1 = p == npos ? 0 : p + 1;
    const std::size_t L = NetRoot.size();
    if (p1 + L > ArcPath.size()) {
        TreeDepth = 0;
        return;
    }
    const std::string tail = ArcPath.substr(p1 + L);
    TreeDepth = tail.empty() ? -1 : CountOccurrences(tail, "/");
}

bool cVORLAN::DocumentHasBase() const {
    return hDoc_ && hDoc_->getElementsByTagName("BASE").length() > 0;
}

std::string cVORLAN::ScriptRefs(std::string element) const {
    scan::ReplaceAll(element, Page + "_files/", "scripts\\");
    return element;
}

void cVORLAN::RewriteLines(std::vector<std::string>& lines) {
    if (lines.size() < 3) return;
    const std::size_t last = lines.size() - 1;
    const bool filter = Filtering();
    bool inScript = false;
    for (std::size_t i = 2; i <= last; ++i) {
        std::string& line = lines[i];
        if (inScript) {
            std::size_t c = IFind(line, kScriptEnd);
            if (c == npos) {
                if (filter) line.clear();
                continue;
            }
            // The block ends here; what follows its end is page text again.
            inScript = false;
            const std::size_t cut = c + kScriptEnd.size();
            std::string kept = filter ? std::string() : line.substr(0, cut);
            if (VisitOutside(lines, i, last, inScript, kept, line.substr(cut))) return;
        } else {
            if (VisitOutside(lines, i, last, inScript, std::string(), std::move(line))) return;
        }
    }
}

// One visit outside a script block: scripts, head, links, page end, stray
// script end. Line i becomes kept + the rewritten text. Returns true when the
// scan has passed the last line.
bool cVORLAN::VisitOutside(std::vector<std::string>& lines, std::size_t& i, std::size_t last,
                           bool& inScript, const std::string& kept, std::string text) {
    std::string out;
    if (!HoldsScanTag(text)) {
        out = std::move(text);
        RepairLinks(out, Page);
        // unless the repair itself joined a page end or a script end
        if (!HoldsScanTag(out)) {
            lines[i] = kept.empty() ? std::move(out) : kept + out;
            return false;
        }
    } else {
        ScriptSplit split =
            SplitScripts(text, Filtering(), [this](std::string s) { return ScriptRefs(s); });
        if (split.opensBlock) {
            inScript = true;
            Yield();
        }
        out = std::move(split.text);
        std::size_t h = IFind(out, "<HEAD>");
        if (h != npos && !DocumentHasBase()) {
            std::int64_t pos = static_cast<std::int64_t>(h) + 1;
            out = InsertBaseTag(out, pos);
        }
        RepairLinks(out, Page);
    }

    // A script end that no script start of the line accounts for.
    bool stray = HasStrayScriptEnd(out);
    std::size_t e = IFind(out, kPageEnd);
    if (e != npos) {
        lines[i] = kept + out.substr(0, e + kPageEnd.size()) + "\r\n";
        ++i;
        if (i > last) return true;
        while (i < last) lines[i++].clear();
        stray = HasStrayScriptEnd(lines[i]);
    } else {
        lines[i] = kept + out;
    }

    if (stray) {
        inScript = false;
        ++i;
        if (i > last) return true;
        lines[i] = std::string(kPageEnd);
        ++i;
        if (i > last) return true;
        while (i < last) lines[i++].clear();
    }
    return false;
}

std::string cVORLAN::RepairLinks(std::string& line, const std::string& page) const {
    if (scan::Contains(line, page + "_files"))
        scan::ReplaceAll(line, page + "_files/", ".\\IMAGES\\");

    // Disable exactly the links to site addresses that carry a query.
    if (prefixProtocol_ != Protocol || prefixNetRoot_ != NetRoot) {
        prefixProtocol_ = Protocol;
        prefixNetRoot_ = NetRoot;
        sitePrefix_ = Protocol + NetRoot;
    }
    const std::string& prefix = sitePrefix_;
    if (!prefix.empty() && scan::Contains(line, prefix)) {
        bool cut = false;
        std::size_t a = line.find("href=");
        while (a != npos) {
            const std::size_t v = a + 5;
            std::size_t valueStart, valueEnd, cutEnd;
            const char quote = v < line.size() ? line[v] : '\0';
            if (quote == '"' || quote == '\'') {
                valueStart = v + 1;
                valueEnd = line.find(quote, valueStart);
                if (valueEnd == npos) break;
                cutEnd = valueEnd + 1;
            } else {
                valueStart = v;
                valueEnd = line.find_first_of(" \t>", v);
                if (valueEnd == npos) valueEnd = line.size();
                cutEnd = valueEnd;
            }
            std::string_view value(line.data() + valueStart, valueEnd - valueStart);
            if (value.compare(0, prefix.size(), prefix) == 0 &&
                value.find('?', prefix.size()) != npos) {
                line.erase(a, cutEnd - a);
                cut = true;
                a = line.find("href=", a);
            } else {
                a = line.find("href=", cutEnd);
            }
        }
        if (cut) TrimSpaces(line);
    }

    if (!prefix.empty()) scan::ReplaceAll(line, prefix, "");
    return line;
}

std::string cVORLAN::InsertBaseTag(const std::string& line, std::int64_t& h) const {
    h += 5;
    const std::size_t at = static_cast<std::size_t>(h);
    return line.substr(0, at) + "<BASE href=\"" + ARCRoot + "\">" + line.substr(at);
}

std::string cVORLAN::ReadSavedPage(const std::string& folder, const std::string& page) {
    const std::string path = folder + (page.empty() ? std::string("index") : page) + ".htm";
    if (!FileExists(path)) {
        loadFailed_ = true;
        if (LoadError) LoadError("Error reading:" + path + "\r\n" + "Try reloading the page.");
        return {};
    }
    std::string text;
    ReadTextFile(path, text);
    Yield();
    return text;
}

void cVORLAN::WriteOfflinePage(const std::string&, const std::string& text,
                               const std::string& page) {
    // Replaced in one step, so a failed write keeps the older offline copy.
    WriteTextFile(ArcPath + (page.empty() ? std::string("index") : page) + ".html", text);
    Yield();
}

void cVORLAN::CopyPageImages(const std::string& page) {
    const std::string src = ArcPath + page + "_files/";
    if (IsFolder(src)) CopyImageFiles(src, ARCRoot + "IMAGES/");
}

void cVORLAN::CopyPageScripts(const std::string& page) {
    const std::string src = ArcPath + page + "_files/";
    if (IsFolder(src)) CopyScriptFiles(src, ARCRoot + "scripts/");
}

void cVORLAN::CopySubfolderImages() {
    const std::string s = FirstSubfolder(ArcPath + Page + "_files");
    if (s.empty()) return;
    for (const std::string& n : SplitAt(s, ",")) {
        if (n.empty() || n == "." || n == "..") continue;  // never a folder outside IMAGES
        if (!FileExists(ArcPath + "IMAGES/" + n) && !PathExists(ARCRoot + "IMAGES/" + n))
            CreateFolder(ARCRoot + "IMAGES/" + n);
        CopyImageFiles(ArcPath + Page + "_files/" + n + "/", ARCRoot + "IMAGES/" + n + "/");
        Yield();
    }
}

void cVORLAN::SaveCachedApplets() {
    if (!(hDoc_->applets().length() > 0)) return;
    cacheReader_ = makeCacheReader_ ? makeCacheReader_() : nullptr;
    if (!cacheReader_) return;
    const std::string list = cacheReader_->GetCacheURLAppletNames(ToLowerAscii(Protocol) + NetRoot);
    for (const std::string& u : PiecesEndedBy(list, ",")) {
        const std::string name = u.substr(u.rfind('/') == npos ? 0 : u.rfind('/') + 1);
        // The name comes from the network: it must stay one file in ARCRoot.
        if (!IsSafeName(name)) continue;
        const std::string target = ARCRoot + name;
        if (!FileExists(target)) {
            cacheReader_->WriteURLToFile(u, target);
            Yield();
        }
    }
    Yield();
}

std::vector<std::string> cVORLAN::CollectPageLinks() const {
    const ElementCollection links = hDoc_->links();
    std::vector<std::string> PageLinks;
    std::string seen;
    // An accepted address is a substring of the seen list for good: repeats,
    // the bulk of a page's links, need no scan of the whole list.
    std::unordered_set<std::string_view> accepted;
    for (const std::string& a : links.items) {
        if (a.size() >= 5 && a.compare(a.size() - 5, 5, ".html") == 0 &&
            scan::Contains(a, NetRoot) && !accepted.count(a) && !scan::Contains(seen, a)) {
            seen += a + ",";
            PageLinks.push_back(a);
            accepted.insert(a);
        }
    }
    PageLinks.emplace_back();
    return PageLinks;
}

}  // namespace vorlan
