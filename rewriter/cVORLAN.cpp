#include "rewriter/cVORLAN.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <set>
#include <system_error>

#include "platform/engine/SaveRules.h"
#include "platform/files/CaseResolver.h"
#include "platform/files/Module1.h"
#include "platform/files/Utf8.h"
#include "platform/html/HtmlTags.h"
#include "platform/url/ResolveAddress.h"
#include "rewriter/SharedFolder.h"
#include "rewriter/TextScan.h"

namespace vorlan {

using scan::IFind;
using scan::npos;

namespace {

constexpr std::string_view kScriptEnd = "</SCRIPT>";
// The longest user name and password an address of the site is looked for with.
constexpr std::size_t kMaxUserInfo = 256;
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
        if (is("SCRIPT") || is("/SCRIPT>") || is("/BODY></HTML>")) return true;
        if (is("HEAD") && rest.size() > 4 &&
            (rest[4] == '>' || rest[4] == ' ' || rest[4] == '\t' || rest[4] == '\n'))
            return true;
    }
    return false;
}

bool HasStrayScriptEnd(const std::string& line) {
    return SplitScripts(line, true, [](std::string s) { return s; }).stray;
}

// The first needle in text outside its script elements: a script's strings
// are no page text.
std::size_t FindOutsideScripts(std::string_view text, std::string_view needle) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t s = FindScriptStart(text, pos);
        const std::size_t f = IFind(text.substr(0, s == npos ? text.size() : s), needle, pos);
        if (f != npos) return f;
        if (s == npos) return npos;
        const std::size_t c = IFind(text, kScriptEnd, s);
        if (c == npos) return npos;
        pos = c + kScriptEnd.size();
    }
}

// What the engine's save writes in place of a page's own BASE element,
// whose original it comments out.
constexpr std::string_view kEngineBase = "<base href=\".\">";

// The page's own BASE address, from the element the engine commented out.
std::string CommentedBase(const std::string& text) {
    // searched whole-text at once: a long page has tens of thousands of "<"
    constexpr std::string_view kCommented = "<!--<base href=\"";
    const void* found = ::memmem(text.data(), text.size(), kCommented.data(), kCommented.size());
    if (!found) return {};
    const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    const std::size_t v = p + 16;
    const std::size_t q = text.find('"', v);
    if (q == npos) return {};
    std::string href = text.substr(v, q - v);
    scan::ReplaceAll(href, "&amp;", "&");
    return href;
}

// Title text as the markup of any ASCII-compatible page: characters beyond
// ASCII as numeric references, whatever the page's own encoding.
std::string TitleMarkup(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c >= 0x20 || c == '\t')
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const Utf8Char u = DecodeUtf8(utf8, i);
        if (u.valid) out += "&#" + std::to_string(u.cp) + ";";
        i += u.length;  // not UTF-8: dropped rather than guessed
    }
    return out;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::size_t> ends;  // of each line but the last
    for (std::size_t at = text.find('\r'); at != npos; at = text.find('\r', at + 1))
        if (at + 1 < text.size() && text[at + 1] == '\n') ends.push_back(at);
    // each line made once in place, where growing the list moved every line before
    std::vector<std::string> lines(ends.size() + 1);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::size_t start = k == 0 ? 0 : ends[k - 1] + 2;
        const std::size_t end = k < ends.size() ? ends[k] : text.size();
        lines[k].assign(text, start, end - start);
    }
    return lines;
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
    : makeCacheReader_(std::move(makeCacheReader)),
      gatherer_(ResourceGatherer::FetchTyped(
          [this](const std::string& url) -> std::optional<ResourceGatherer::Fetched> {
              std::unique_ptr<cReadCacheFile> reader =
                  makeCacheReader_ ? makeCacheReader_() : nullptr;
              if (!reader) return std::nullopt;
              ResourceGatherer::Fetched f;
              std::optional<std::string> bytes = reader->ReadWholeURL(url, &f.contentType, &f.head);
              if (!bytes) return std::nullopt;
              f.bytes = std::move(*bytes);
              return f;
          })) {
    // each read has a reader of its own, on connections safe to share
    if (makeCacheReader_) gatherer_.ReadAtOnce(kReadsAtOnce);
}

std::vector<std::string> cVORLAN::openVORLAN(IHTMLDocument* hDoc, const std::string& PC,
                                             const std::string& NR, const std::string& AR,
                                             const std::string& AP, const std::string& PG) {
    Protocol = ToLowerAscii(PC);
    NetRoot = ToLowerAscii(NR) + "/";
    // The locator's folders below the archive root are upper case already;
    // the root itself keeps its case.
    ARCRoot = AR + "/";
    ArcPath = AP + "/";
    Page = PG;
    TreeDepth = TreeDepthOf(NR, AR, AP);
    loadFailed_ = false;

    hDoc_ = hDoc;
    hDoc_->put_title(Page);
    if (Page.empty()) hDoc_->put_title("index");
    Yield();

    std::vector<std::string> PageLinks{""};
    Origins.clear();
    std::string().swap(OfflineText);
    gatherer_.TakeOrigins();
    try {
        CopySubfolderImages();
        SaveCachedApplets();
        Yield();

        const bool indexPage = Page.rfind("index", 0) == 0 || Page.rfind("Index", 0) == 0;
        std::string read;
        const std::string& saved = ReadSavedPage(ArcPath, indexPage ? std::string() : Page, read);
        // A missing saved copy must not replace an older offline copy.
        if (loadFailed_) return PageLinks;

        std::string text = GatherResources(saved);
        std::string().swap(read);
        std::vector<std::string> lines = SplitLines(text);
        std::string().swap(text);
        if (lines.size() > 1) lines[1] = "<!-- saved from url=(1) -->";
        RewriteLines(lines);
        PutOwnTitle(lines);

        const std::string resources = ArcPath + Page + "_files/";
        std::map<std::string, std::string> images, scripts;
        if (hDoc_->images().length() > 0 ||
            (IsFolder(resources) && !ListFolder(resources).empty())) {
            images = CopyPageImages(Page, sheets_);
            Yield();
        }
        if (hDoc_->scripts().length() > 0) {
            scripts = CopyPageScripts(Page);
            Yield();
        }
        // files stored under another name than the engine gave them
        if (!images.empty() || !scripts.empty()) {
            const ReferenceRenames imageNames(images), scriptNames(scripts);
            for (std::string& line : lines) {
                imageNames.Apply(line, "\\IMAGES\\");
                scriptNames.Apply(line, "scripts\\");
            }
        }
        Origins = gatherer_.TakeOrigins();
        NoteSavedOrigins(images, scripts);
        std::string offline = JoinLines(lines);
        std::vector<std::string>().swap(lines);
        WriteOfflinePage(ArcPath, offline, Page);
        OfflineText = std::move(offline);
        if (OfflineWritten) OfflineWritten();
        std::optional<std::vector<std::string>> aside;
        if (LinksMadeAside) aside = LinksMadeAside();
        PageLinks = aside ? std::move(*aside) : CollectPageLinks();
    } catch (const FileError& e) {
        // Reported like a missing saved copy: the offline copy is not saved.
        std::string().swap(OfflineText);
        if (LoadError) LoadError(e.what());
        return {""};
    }
    return PageLinks;
}

// Separators of ArcPath after the archive root: n + 1 for a page with n
// folders, whatever the root's own length.
std::int32_t cVORLAN::TreeDepthOf(const std::string& NR, const std::string& AR,
                                  const std::string& AP) {
    const std::string netRoot = ToLowerAscii(NR) + "/", arcPath = AP + "/";
    const std::string site = AR + "/";
    if (!AR.empty() && arcPath.compare(0, site.size(), site) == 0)
        return 1 + CountOccurrences(arcPath.substr(site.size()), "/");
    const std::size_t p = arcPath.find(netRoot);
    const std::size_t p1 = p == npos ? 0 : p + 1;
    const std::size_t L = netRoot.size();
    if (p1 + L > arcPath.size()) return 0;
    const std::string tail = arcPath.substr(p1 + L);
    return tail.empty() ? -1 : CountOccurrences(tail, "/");
}

bool cVORLAN::DocumentHasBase() const {
    return hDoc_ && hDoc_->getElementsByTagName("BASE").length() > engineBases_;
}

// The page's head start tag, "<HEAD" then ">" or a blank, in any letter
// case: the BASE goes right after its ">", once per page. ownLine: on a line
// of its own, where the folder copy's scan finds it (it passes over lines
// that end a script).
bool cVORLAN::OpensHead(std::string& line, bool ownLine) const {
    for (std::size_t h = IFind(line, "<HEAD"); h != npos; h = IFind(line, "<HEAD", h + 1)) {
        const std::size_t next = h + 5;
        if (next >= line.size()) return false;
        const char c = line[next];
        if (c != '>' && c != ' ' && c != '\t' && c != '/') continue;
        // the tag ends where the tokenizer leaves it, whatever its attributes hold
        scan::MarkupScan tag;
        std::size_t gt = h;
        for (; gt < line.size(); ++gt) {
            tag.Read(line, gt);
            if (gt > h && tag.InText()) break;
        }
        if (gt >= line.size()) return false;
        if (!DocumentHasBase()) {
            if (ownLine) {
                const std::string rest = line.substr(gt + 1);
                line = line.substr(0, gt + 1) + "\r\n<BASE href=\"" + ARCRoot + "\">" +
                       (rest.empty() ? std::string() : "\r\n" + rest);
            } else {
                std::int64_t pos = static_cast<std::int64_t>(gt) - 4;
                line = InsertBaseTag(line, pos);
            }
        }
        return true;
    }
    return false;
}

std::string cVORLAN::ScriptRefs(std::string element) const {
    scan::ReplaceAll(element, Page + "_files/", "scripts\\");
    return element;
}

bool cVORLAN::LineScan::GoesOnAs(const LineScan& o) const {
    return markup.AtRest() && o.markup.AtRest() && keepTag == o.keepTag && inScript == o.inScript &&
           baseInserted == o.baseInserted;
}

void cVORLAN::RewriteLines(std::vector<std::string>& lines) {
    engineBases_ = 0;
    if (lines.size() < 3) return;
    // The engine's own BASE is no BASE of the page's: the offline copy keeps
    // exactly one, the one pointing at the site folder.
    for (std::size_t i = 2; i < lines.size(); ++i)
        for (std::size_t p; (p = lines[i].find(kEngineBase)) != npos; ++engineBases_)
            lines[i].erase(p, kEngineBase.size());
    const std::size_t last = lines.size() - 1;
    const std::string files = Page + "_files";
    LineScan at;
    auto inTurn = [&](std::size_t from) {
        for (std::size_t i = from; i <= last; ++i)
            if (ScanLine(lines, i, last, at, files)) return;
    };
    const std::size_t parts =
        std::min(ScanParts, (last - 1) / std::max<std::size_t>(1, LinesPerPart));
    if (parts < 2) {
        inTurn(2);
        return;
    }
    // The repairs' own forms, made before the parts share them.
    std::string probe;
    RepairLinks(probe, Page);
    (void)SiteForms();

    // Each part is scanned ahead on its own copy of its lines, from where a
    // scan stands between most lines: outside any tag, script and raw text,
    // the head behind it. Taken in order, a part's lines serve where the
    // scan before it ended standing alike; from the first that does not,
    // or a line a part stopped before, the lines are scanned in turn.
    // A part puts its lines in place as it ends, keeping those it replaced
    // for a part that does not serve.
    struct Part {
        std::size_t from = 0, to = 0;  // lines [from, to)
        std::vector<std::string> lines;
        LineScan start, end;
        std::size_t done = 0;  // of its lines, scanned before it stopped
        void Swap(std::vector<std::string>& all) {
            for (std::size_t k = 0; k < done; ++k) all[from + k].swap(lines[k]);
        }
    };
    std::vector<Part> partsAhead(parts);
    for (std::size_t p = 0; p < parts; ++p) {
        partsAhead[p].from = 2 + (last - 1) * p / parts;
        partsAhead[p].to = 2 + (last - 1) * (p + 1) / parts;
        partsAhead[p].start.ahead = true;
        partsAhead[p].start.baseInserted = p > 0;
    }
    // the first part, scanned here, alone may meet the head (whose BASE the
    // document decides)
    auto scan = [this, &lines, &files](Part& part) {
        part.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(part.from),
                          lines.begin() + static_cast<std::ptrdiff_t>(part.to));
        part.end = part.start;
        const std::size_t n = part.lines.size();
        part.done = n;
        for (std::size_t k = 0; k < n; ++k) {
            const LineScan before = part.end;
            std::size_t i = k;
            ScanLine(part.lines, i, n - 1, part.end, files);
            if (part.end.stopped) {
                part.end = before;
                part.done = k;
                break;
            }
        }
        // each part its own lines: the threads write none of another's
        part.Swap(lines);
    };
    std::vector<std::future<void>> others;
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            others.push_back(
                std::async(std::launch::async, [&scan, &partsAhead, p] { scan(partsAhead[p]); }));
        } catch (const std::system_error&) {
            break;  // no thread to be had: those parts are scanned in turn
        }
    }
    scan(partsAhead[0]);
    for (auto& o : others) o.get();

    const std::size_t scanned = others.size() + 1;
    // the lines of the parts from `from` on back as they were, for the scan in turn
    auto putBack = [&](std::size_t from) {
        for (std::size_t q = from; q < scanned; ++q) partsAhead[q].Swap(lines);
    };
    for (std::size_t p = 0; p < scanned; ++p) {
        Part& part = partsAhead[p];
        if (p > 0 && !at.GoesOnAs(part.start)) {
            putBack(p);
            inTurn(part.from);
            return;
        }
        for (int y = 0; y < part.end.yields; ++y) Yield();
        at = part.end;
        at.ahead = false;
        at.yields = 0;
        if (part.done < part.lines.size()) {
            putBack(p + 1);
            inTurn(part.from + part.done);
            return;
        }
    }
    inTurn(partsAhead[others.size()].to);
}

bool cVORLAN::ScanLine(std::vector<std::string>& lines, std::size_t& i, std::size_t last,
                       LineScan& at, std::string_view files) const {
    const bool filter = Filtering();
    std::string& line = lines[i];
    // Text with no tag, link or resource reference: no step changes it
    // (a text page has thousands of such lines); inside a tag its quotes
    // still count.
    if (!at.inScript && at.markup.InText() && line.find('<') == npos &&
        line.find("href=") == npos && line.find(files) == npos)
        return false;
    if (at.inScript) {
        std::size_t c = IFind(line, kScriptEnd);
        if (c == npos) {
            if (filter) line.clear();
            return false;
        }
        // The block ends here; what follows its end is page text again.
        at.inScript = false;
        at.markup.Reset();
        const std::size_t cut = c + kScriptEnd.size();
        std::string kept = filter ? std::string() : line.substr(0, cut);
        return VisitOutside(lines, i, last, at, kept, line.substr(cut));
    }
    return VisitOutside(lines, i, last, at, std::string(), std::move(line));
}

// One visit outside a script block: scripts, head, links, page end, stray
// script end. Line i becomes kept + the rewritten text. Returns true when the
// scan has passed the last line.
bool cVORLAN::VisitOutside(std::vector<std::string>& lines, std::size_t& i, std::size_t last,
                           LineScan& at, const std::string& kept, std::string text) const {
    std::string out;
    if (!HoldsScanTag(text)) {
        out = std::move(text);
        RepairLinks(out, Page, at.markup, at.keepTag);
        // unless the repair itself joined a page end or a script end
        if (!HoldsScanTag(out)) {
            lines[i] = kept.empty() ? std::move(out) : kept + out;
            return false;
        }
    } else {
        ScriptSplit split =
            SplitScripts(text, Filtering(), [this](const std::string& s) { return ScriptRefs(s); });
        if (split.opensBlock) {
            at.inScript = true;
            if (at.ahead)
                ++at.yields;
            else
                Yield();
        }
        out = std::move(split.text);
        // a script's end on the head's line would hide the BASE from the folder copy
        if (!at.baseInserted)
            at.baseInserted =
                OpensHead(out, IFind(kept, kScriptEnd) != npos || IFind(out, kScriptEnd) != npos);
        RepairLinks(out, Page, at.markup, at.keepTag);
    }

    // A script end that no script start of the line accounts for.
    bool stray = HasStrayScriptEnd(out);
    std::size_t e = FindOutsideScripts(out, kPageEnd);
    // what follows reaches past the line
    if (at.ahead && (stray || e != npos)) return at.stopped = true;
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
        at.inScript = false;
        ++i;
        if (i > last) return true;
        lines[i] = std::string(kPageEnd);
        ++i;
        if (i > last) return true;
        while (i < last) lines[i++].clear();
    }
    return false;
}

const std::vector<std::string>& cVORLAN::SiteForms() const {
    if (formsProtocol_ != Protocol || formsNetRoot_ != NetRoot) {
        formsProtocol_ = Protocol;
        formsNetRoot_ = NetRoot;
        siteForms_.clear();
        if (!NetRoot.empty() && NetRoot != "/")
            for (const char* lead :
                 {"https://www.", "http://www.", "https://", "http://", "//www.", "//"})
                siteForms_.push_back(lead + NetRoot);
        // the typed form, should the parser ever give another prefix
        const std::string typed = Protocol + NetRoot;
        if (!Protocol.empty() &&
            std::find(siteForms_.begin(), siteForms_.end(), typed) == siteForms_.end())
            siteForms_.insert(siteForms_.begin(), typed);
    }
    return siteForms_;
}

// Length of the site form starting at line[at], 0 for none. The forms are
// those SiteForms() made last: the line's repair asks for them first.
std::size_t cVORLAN::SiteFormAt(std::string_view line, std::size_t at) const {
    const char c = at < line.size() ? line[at] : '\0';
    if (c != 'h' && c != '/' && c != Protocol[0]) return 0;
    for (const std::string& form : siteForms_) {
        if (line.compare(at, form.size(), form) != 0) continue;
        // scheme-relative only where an address starts, never inside a path
        if (form[0] == '/' && at > 0 && std::string_view("\"'=( ").find(line[at - 1]) == npos)
            continue;
        return form.size();
    }
    // the site with a user name and password before its name: an address
    // resolved against a page asked for with them
    for (std::string_view lead : {"https://", "http://", "//"}) {
        if (line.compare(at, lead.size(), lead) != 0) continue;
        if (lead[0] == '/' && at > 0 && std::string_view("\"'=( ").find(line[at - 1]) == npos)
            return 0;
        const std::size_t from = at + lead.size();
        std::size_t end = from;
        while (end < line.size() && end - from <= kMaxUserInfo &&
               std::string_view("/?#@\\\"'<> \t\r\n").find(line[end]) == npos)
            ++end;
        if (end >= line.size() || line[end] != '@') return 0;
        std::size_t host = end + 1;
        if (line.compare(host, 4, "www.") == 0) host += 4;
        if (line.compare(host, NetRoot.size(), NetRoot) != 0) return 0;
        return host + NetRoot.size() - at;
    }
    return 0;
}

std::size_t cVORLAN::SiteFormPrefix(std::string_view value) const {
    return SiteFormAt(value, 0);
}

namespace {

// An icon's link: gathered or left as it was, never made a local link to a
// file that is not saved.
bool IsIconLink(std::string_view line, std::size_t tag) {
    if (!(tag + 5 <= line.size() && scan::Upper(line[tag + 1]) == 'L' &&
          scan::Upper(line[tag + 2]) == 'I' && scan::Upper(line[tag + 3]) == 'N' &&
          scan::Upper(line[tag + 4]) == 'K'))
        return false;
    std::size_t end = line.find('>', tag);
    std::string_view t = line.substr(tag, end == npos ? npos : end - tag);
    for (std::size_t p = 0; p + 4 <= t.size(); ++p)
        if (scan::Upper(t[p]) == 'I' && scan::Upper(t[p + 1]) == 'C' &&
            scan::Upper(t[p + 2]) == 'O' && scan::Upper(t[p + 3]) == 'N')
            return true;
    return false;
}

}  // namespace

const std::string& cVORLAN::RepairLinks(std::string& line, const std::string& page) const {
    scan::MarkupScan markup;
    bool keep = false;
    RepairLinks(line, page, markup, keep);
    return line;
}

void cVORLAN::RepairLinks(std::string& line, const std::string& page, scan::MarkupScan& markup,
                          bool& keep) const {
    if (filesOf_ != page || filesRef_.empty()) {  // made once per page, not per line
        filesOf_ = page;
        filesRef_ = page + "_files/";
    }
    if (scan::Contains(line, std::string_view(filesRef_).substr(0, filesRef_.size() - 1)))
        scan::ReplaceAll(line, filesRef_, ".\\IMAGES\\");
    if (NetRoot.empty() || !scan::Contains(line, NetRoot) || SiteForms().empty()) {
        // a tag left open at the line's end: the next line holds the rest of it
        if (const std::size_t opened = markup.ReadAll(line); opened != npos)
            keep = IsIconLink(line, opened);
        markup.EndLine();
        return;
    }

    // Disable exactly the links to site addresses that carry a query: the
    // line without them is made once, not moved up at each.
    bool cut = false;
    std::string uncut;
    std::size_t keptFrom = 0;
    std::size_t a = line.find("href=");
    while (a != npos) {
        const std::size_t v = a + 5;
        std::size_t valueStart, valueEnd, cutEnd;
        const char quote = v < line.size() ? line[v] : '\0';
        if (quote == '"' || quote == '\'') {
            valueStart = v + 1;
            valueEnd = line.find(quote, valueStart);
            if (valueEnd == npos) {  // a script's text, say: the next one may be a link
                a = line.find("href=", v);
                continue;
            }
            cutEnd = valueEnd + 1;
        } else {
            valueStart = v;
            valueEnd = line.find_first_of(" \t>", v);
            if (valueEnd == npos) valueEnd = line.size();
            cutEnd = valueEnd;
        }
        std::string_view value(line.data() + valueStart, valueEnd - valueStart);
        const std::size_t form = SiteFormPrefix(value);
        if (form > 0 && value.find('?', form) != npos) {
            if (!cut) uncut.reserve(line.size());
            uncut.append(line, keptFrom, a - keptFrom);
            keptFrom = cutEnd;
            cut = true;
        }
        a = line.find("href=", cutEnd);
    }
    if (cut) {
        uncut.append(line, keptFrom, std::string::npos);
        line = Trim(uncut);
    }

    // Site addresses become site-relative in the markup; the page's text
    // keeps an address it prints. The line is copied only where a form is
    // cut out of it: up to `kept` it is in `out` already.
    std::string out;
    std::size_t kept = 0;
    // Every form ends with the site's name: only where one follows within a
    // form's lead can a form start.
    std::size_t lead = 0;
    for (const std::string& f : siteForms_) lead = std::max(lead, f.size() - NetRoot.size());
    std::size_t nextRoot = line.find(NetRoot);
    // A form with a user name and password ends in a site name that follows
    // "@" or "@www.", and starts at most userReach before it; any other form
    // starts at most `lead` before the next site name.
    auto afterUserInfo = [&line, this](std::size_t from) {
        for (std::size_t r = line.find(NetRoot, from); r != npos; r = line.find(NetRoot, r + 1))
            if ((r >= 1 && line[r - 1] == '@') || (r >= 5 && line.compare(r - 5, 5, "@www.") == 0))
                return r;
        return npos;
    };
    constexpr std::size_t userReach = std::string_view("https://").size() + kMaxUserInfo + 2 + 4;
    std::size_t nextUserRoot = nextRoot == npos ? npos : afterUserInfo(nextRoot);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (nextRoot != npos && nextRoot < i) nextRoot = line.find(NetRoot, i);
        if (nextUserRoot != npos && nextUserRoot < i) nextUserRoot = afterUserInfo(i);
        std::size_t upTo = nextRoot == npos      ? line.size()
                           : nextRoot > i + lead ? nextRoot - lead
                                                 : i;
        if (nextUserRoot != npos)
            upTo = std::min(upTo, nextUserRoot > i + userReach ? nextUserRoot - userReach : i);
        // Where no form can start, the text is read and kept as a whole.
        if (upTo > i) {
            if (const std::size_t opened = markup.ReadRange(line, i, upTo); opened != npos)
                keep = IsIconLink(line, opened);
            i = upTo - 1;
            continue;
        }
        const char c = line[i];
        if (markup.InMarkup()) {
            if (nextRoot != npos && nextRoot < i) nextRoot = line.find(NetRoot, i);
            if (!keep && nextRoot != npos &&
                (nextRoot - i <= lead ||
                 ((c == 'h' || c == '/') && nextRoot - i <= lead + kMaxUserInfo + 1))) {
                if (const std::size_t n = SiteFormAt(line, i)) {
                    for (std::size_t k = i; k < i + n; ++k) markup.Read(line, k);
                    if (out.empty()) out.reserve(line.size());
                    out.append(line, kept, i - kept);
                    i += n - 1;
                    kept = i + 1;
                    continue;
                }
            }
            markup.Read(line, i);
        } else {
            markup.Read(line, i);
            if (markup.InMarkup()) keep = IsIconLink(line, i);
        }
    }
    markup.EndLine();
    if (kept == 0) return;  // no form in it: the line as it was
    out.append(line, kept, std::string::npos);
    line = std::move(out);
}

std::string cVORLAN::InsertBaseTag(const std::string& line, std::int64_t& h) const {
    h += 5;
    const std::size_t at = static_cast<std::size_t>(h);
    return line.substr(0, at) + "<BASE href=\"" + ARCRoot + "\">" + line.substr(at);
}

const std::string& cVORLAN::ReadSavedPage(const std::string& folder, const std::string& page,
                                          std::string& read) {
    const std::string path = folder + (page.empty() ? std::string("index") : page) + ".htm";
    if (!FileExists(path)) {
        loadFailed_ = true;
        if (LoadError) LoadError("Error reading:" + path + "\r\n" + "Try reloading the page.");
        return read;
    }
    // the document was read from this very file a moment ago: its bytes
    // serve, held by it while the rewrite runs
    if (const std::shared_ptr<const HtmlTags> tags = hDoc_->SourceTags();
        tags && hDoc_->SourceFile() == path)
        return tags->source();
    ReadTextFile(path, read);
    Yield();
    return read;
}

void cVORLAN::WriteOfflinePage(const std::string& folder, const std::string& text,
                               const std::string& page) {
    // Replaced in one step, so a failed write keeps the older offline copy.
    WriteTextFile(folder + (page.empty() ? std::string("index") : page) + ".html", text);
    Yield();
}

std::map<std::string, std::string> cVORLAN::CopyPageImages(
    const std::string& page, const std::map<std::string, std::string>& sheets) {
    const std::string src = ArcPath + page + "_files/";
    if (!IsFolder(src)) return {};
    return StoreFolder(
        src, ARCRoot + "images/", [](const std::string&) { return true; }, sheets);
}

std::map<std::string, std::string> cVORLAN::CopyPageScripts(const std::string& page) {
    const std::string src = ArcPath + page + "_files/";
    if (!IsFolder(src)) return {};
    return StoreFolder(
        src, ARCRoot + "scripts/",
        [](const std::string& name) { return name.find("vbs") != npos || name.find("js") != npos; },
        {});
}

void cVORLAN::NoteSavedOrigins(const std::map<std::string, std::string>& images,
                               const std::map<std::string, std::string>& scripts) {
    const std::string src = ArcPath + Page + "_files/";
    if (!IsFolder(src)) return;
    std::vector<std::string> live = LiveResources;
    live.insert(live.end(), LiveStyleSheets.begin(), LiveStyleSheets.end());
    SavedAddressFinder addresses(live);
    // one reading of each shared folder's names for the page, not one per file
    CaseResolver resolver(true);
    for (const FolderEntry& e : ListFolder(src)) {
        if (e.isFolder) continue;
        const std::string address = addresses.Find(e.name);
        if (address.empty()) continue;  // a name the save made up: its address is unknown
        auto note = [&](const std::string& folder, const std::map<std::string, std::string>& to) {
            const auto renamed = to.find(e.name);
            const std::string stored = renamed == to.end() ? e.name : renamed->second;
            const std::string path = resolver.Resolve(ARCRoot + folder + stored);
            if (FileExists(path)) Origins.push_back({path, address, 0, "", ""});
        };
        note("IMAGES/", images);
        if (e.name.find("vbs") != npos || e.name.find("js") != npos) note("scripts/", scripts);
    }
}

std::string cVORLAN::GatherResources(const std::string& text) {
    sheets_.clear();
    // the address the page loaded from; the saved copy's own line names it
    // too, except in a private profile ("about:internet")
    std::string base = ResolveWebAddress(PageAddress, "");
    if (base.empty()) base = ResolveWebAddress(SavedFromAddress(text), "");
    if (base.empty()) base = Protocol + NetRoot;
    if (const std::string own = CommentedBase(text); !own.empty()) {
        const std::string resolved = ResolveWebAddress(base, own);
        if (!resolved.empty()) base = resolved;
    }
    ResourceGatherer::Page page{base,
                                ARCRoot + "images/",
                                ArcPath + Page + "_files/",
                                Page + "_files/",
                                LiveStyleSheets,
                                LiveResources};
    // the document was read from the same saved copy: its tags serve again
    const std::shared_ptr<const HtmlTags> scanned = hDoc_ ? hDoc_->SourceTags() : nullptr;
    return gatherer_.GatherPage(text, page, sheets_, scanned.get());
}

void cVORLAN::PutOwnTitle(std::vector<std::string>& lines) const {
    if (OwnTitle.empty()) return;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::size_t t = IFind(lines[i], "<TITLE");
        if (t == npos) continue;
        const char after = t + 6 < lines[i].size() ? lines[i][t + 6] : '\0';
        if (after != '>' && after != ' ') continue;
        t = lines[i].find('>', t);
        const std::size_t e = t == npos ? npos : IFind(lines[i], "</TITLE>", t);
        if (e == npos) return;
        lines[i].replace(t + 1, e - t - 1, TitleMarkup(OwnTitle));
        return;
    }
}

void cVORLAN::CopySubfolderImages() {
    const std::string s = FirstSubfolder(ArcPath + Page + "_files");
    if (s.empty()) return;
    for (const std::string& n : SplitAt(s, ",")) {
        if (n.empty() || n == "." || n == "..") continue;  // never a folder outside IMAGES
        if (!FileExists(ArcPath + "IMAGES/" + n) && !PathExists(ARCRoot + "IMAGES/" + n))
            CreateFolders(ARCRoot + "images/" + n);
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
    ElementCollection copied;
    const ElementCollection* links = hDoc_->HeldLinks();
    if (!links) links = &(copied = hDoc_->links());
    return LinksOf(*links, NetRoot);
}

std::vector<std::string> cVORLAN::PageLinksOf(const ElementCollection& links,
                                              const std::string& NR) {
    return LinksOf(links, ToLowerAscii(NR) + "/");
}

std::vector<std::string> cVORLAN::LinksOf(const ElementCollection& links,
                                          const std::string& netRoot) {
    std::vector<std::string> PageLinks;
    // Each link once, in document order: a set, where a scan of every link
    // kept so far made a page of many distinct links take seconds. The set
    // holds where each kept link stands, in one table of twice their room.
    const std::vector<std::string>& items = links.items;
    std::size_t room = 16;
    while (room < 2 * items.size()) room *= 2;
    std::vector<std::uint32_t> slots(room, 0);  // 0: free; else 1 + the link's index
    const std::hash<std::string_view> hash;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string& a = items[k];
        if (!EndsWith(a, ".html") || !scan::Contains(a, netRoot)) continue;
        for (std::size_t s = hash(a) & (room - 1);; s = (s + 1) & (room - 1)) {
            if (slots[s] == 0) {
                slots[s] = static_cast<std::uint32_t>(k + 1);
                PageLinks.push_back(a);
                break;
            }
            if (items[slots[s] - 1] == a) break;
        }
    }
    PageLinks.emplace_back();
    return PageLinks;
}

}  // namespace vorlan
