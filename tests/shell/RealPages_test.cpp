// Pages saved from real news sites, and small pages for each fault real
// pages showed, through the real road: the real engine, the loopback server
// as the proxy, the window's own save controller.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/files/Module1.h"
#include "platform/html/cParsedDocument.h"
#include "rewriter/cVORLAN.h"
#include "shell/qt/App.h"
#include "tests/support/EngineTests.h"
#include "tests/support/SampleSite.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::GetFile;

// Both come from the build as string literals: the adjacent-literal join on the next line compiles
// only if VORLAN_SOURCE_DIR is a quoted literal too.
const std::string kCorpus = VORLAN_CORPUS_DIR;
const std::string kFixtureSites = VORLAN_SOURCE_DIR "/tests/fixtures/web";

struct CorpusPage {
    std::string file, address;  // file: its path
};

std::vector<CorpusPage> ReadManifest() {
    std::vector<CorpusPage> pages;
    std::ifstream in(kCorpus + "/manifest.tsv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            pages.push_back({kCorpus + "/" + line.substr(0, tab), line.substr(tab + 1)});
    }
    return pages;
}

// The fixture pages of markup real pages hold that the road once misread,
// read by the same oracle as the real pages.
std::vector<CorpusPage> OraclePages() {
    // The address repeats the path below the fixture sites, host folder first, so the file read
    // for the expected title is the page the server is asked for.
    std::vector<CorpusPage> pages;
    for (const char* name : {"quoted-titles.html", "one-line.html"})
        pages.push_back({kFixtureSites + "/www.pages.test/" + name,
                         std::string("http://www.pages.test/") + name});
    return pages;
}

// Every offline copy below dir.
std::vector<std::string> OfflineCopies(const std::string& dir) {
    std::vector<std::string> out;
    // The extension tells the two copies apart: ".html" is the offline copy, ".htm" the online
    // one. Pages directly inside a "_files" folder or the shared images folder are saved parts of
    // other pages, such as frames, and would spoil the counts.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".html" &&
            e.path().parent_path().filename().string().find("_files") == std::string::npos &&
            e.path().parent_path().filename() != "images")
            out.push_back(e.path());
    return out;
}

// The words of a page's body text, scripts and styles left out.
void BodyWords(const GumboNode* node, bool inBody, std::map<std::string, int>& words) {
    // Text is split at white space, so a change of spacing or line breaks between the copies makes
    // no difference, while a word joined to its neighbour counts as lost.
    if (node->type == GUMBO_NODE_TEXT && inBody) {
        std::istringstream in(node->v.text.text);
        for (std::string w; in >> w;) ++words[w];
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT) return;
    const GumboElement& el = node->v.element;
    // The head is left out with the scripts because the two copies differ there by design: the
    // online title is the page name, the offline one the page's own.
    if (el.tag == GUMBO_TAG_SCRIPT || el.tag == GUMBO_TAG_STYLE || el.tag == GUMBO_TAG_NOSCRIPT ||
        el.tag == GUMBO_TAG_TEMPLATE || el.tag == GUMBO_TAG_HEAD)
        return;
    // inBody is a copy for this subtree, so entering the body here does not affect the element's
    // siblings.
    inBody = inBody || el.tag == GUMBO_TAG_BODY;
    for (unsigned i = 0; i < el.children.length; ++i)
        BodyWords(static_cast<const GumboNode*>(el.children.data[i]), inBody, words);
}

// The words are copied into the map before the parse tree is destroyed, as the tree owns the text
// they were read from. The tree has to be freed with the same options it was parsed with.
std::map<std::string, int> BodyWords(const std::string& html) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::map<std::string, int> words;
    BodyWords(out->root, false, words);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return words;
}

// The share of the online copy's words that the offline copy still holds, repeats counted. With "a
// a b" online and "a c" offline, total is 3 and kept is 1, which gives 0.33; the added "c" changes
// nothing. Word order is not compared, and a page without words counts as fully kept.
double WordsKept(const std::string& online, const std::string& offline) {
    const auto before = BodyWords(online), after = BodyWords(offline);
    long total = 0, kept = 0;
    for (const auto& [w, n] : before) {
        total += n;
        auto it = after.find(w);
        kept += std::min(n, it == after.end() ? 0 : it->second);
    }
    return total == 0 ? 1.0 : static_cast<double>(kept) / static_cast<double>(total);
}

// The values of attr on the elements named tag (lower case) of the page's
// DOM; an icon's link is left out of "link", as it is gathered or left as it was.
void Collect(const GumboNode* node, const char* tag, const char* attr,
             std::vector<std::string>& out) {
    // Walks depth first, so values come out in document order with repeats kept. An attribute that
    // is present but empty yields an empty string; an absent one yields nothing.
    if (node->type != GUMBO_NODE_ELEMENT) return;
    const GumboElement& el = node->v.element;
    if (std::string(gumbo_normalized_tagname(el.tag)) == tag) {
        const GumboAttribute* rel = gumbo_get_attribute(&el.attributes, "rel");
        // The test is for a part of rel, in any letter case, so "shortcut icon" and
        // "apple-touch-icon" are left out as well as plain "icon".
        const bool icon = rel && ToLowerAscii(rel->value).find("icon") != std::string::npos;
        if (const GumboAttribute* a = gumbo_get_attribute(&el.attributes, attr); a && !icon)
            out.push_back(a->value);
    }
    for (unsigned i = 0; i < el.children.length; ++i)
        Collect(static_cast<const GumboNode*>(el.children.data[i]), tag, attr, out);
}

// A page parsed once for all the values asked of it: a real page's parse
// takes longer than its archiving.
class ParsedPage {
  public:
    explicit ParsedPage(const std::string& html)
        : parsed_(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())) {}
    ~ParsedPage() { gumbo_destroy_output(&kGumboDefaultOptions, parsed_); }
    // The destructor frees the tree, so a copy would free it a second time.
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;

    std::vector<std::string> Values(const char* tag, const char* attr) const {
        std::vector<std::string> out;
        Collect(parsed_->root, tag, attr, out);
        return out;
    }

  private:
    GumboOutput* parsed_;
};

// For a single question of a page. Each call parses the whole text again, so several questions of
// one large page belong on one ParsedPage.
std::vector<std::string> AttributeValues(const std::string& html, const char* tag,
                                         const char* attr) {
    return ParsedPage(html).Values(tag, attr);
}

// Gives each test its own served sites, archive, server and application, all below one temporary
// folder, so tests can run in parallel and leave nothing for each other. SetUp starts the server
// before the application, because the proxy address needs the port the server got.
class RealPages : public ::testing::Test {
  protected:
    void SetUp() override {
        // the fixture sites, with a real font from the system's fonts
        fs::copy(kFixtureSites, served, fs::copy_options::recursive);
        // The copy throws, and so fails the test, if the system lacks this font. The fixture
        // pages' style sheets reach it as fonts/face.ttf.
        fs::create_directories(served + "/www.pages.test/fonts");
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                      served + "/www.pages.test/fonts/face.ttf");
        std::vector<std::string> args{"--root", served};
        // The manifest is passed on only when it exists, so the fixture tests run without a
        // corpus.
        if (fs::exists(kCorpus + "/manifest.tsv")) {
            args.push_back("--manifest");
            args.push_back(kCorpus + "/manifest.tsv");
        }
        site = std::make_unique<SampleSite>(args);
        // A fatal failure here keeps gtest from running the test body, but TearDown still runs;
        // app is then null and its reset does nothing.
        ASSERT_GT(site->port(), 0) << "server did not start";
        AppOptions o;
        o.home = "about:blank";
        o.archiveRoot = root;
        o.proxy = "http://127.0.0.1:" + std::to_string(site->port());
        o.registryStore = t / "cfg/registry.sqlite3";
        o.cachePath = t / "cache/urlcache.sqlite3";
        o.unattended = true;
        o.offTheRecord = true;
        app = std::make_unique<WebVorlanApp>(o);
        // Set before Start, so that messages raised while starting are gathered too.
        app->window().onMessage = [this](const std::string& m) { messages.push_back(m); };
        app->Start();
    }
    // The application goes first, while the server it talks to and the folder holding its files
    // still exist.
    void TearDown() override { app.reset(); }

    // Archives one address; returns the final status and the offline copy's path.
    std::string Archive(const std::string& url, std::string* offline = nullptr) {
        bool message = false;
        const std::string status = app->ArchiveOne(url, 90000, &message);
        // The path is put together from the form's state, whatever the status was, so it names a
        // real file only after " Offline Document Saved.". PTRPath carries no closing slash.
        if (offline) *offline = app->form().PTRPath + "/" + app->form().Page + ".html";
        return status;
    }

    QVariant Js(const QString& js) { return test::RunJs(*app, js); }

    void Open(const std::string& path) {
        app->browser1().view()->load(QUrl::fromLocalFile(QString::fromStdString(path)));
        app->WaitFor(
            [&] {
                // The address is checked as well as the loading flag: just after load() the page
                // before may still be showing with nothing loading, and the wait would end too
                // early. A timeout is not reported here; the checks that follow show it.
                return !app->browser1().IsLoading() && !app->form().Saving() &&
                       app->browser1().LocationURL().find("file:") == 0;
            },
            30000);
    }

    // t must stay the first member: served and root are built from it in declaration order.
    test::TempDir t;
    std::string served = t / "web";
    std::string root = t / "ARC/";
    std::unique_ptr<SampleSite> site;
    std::unique_ptr<WebVorlanApp> app;
    std::vector<std::string> messages;
};

// One test per page, so that the pages run side by side: the corpus's, then
// the fixture pages the same oracle reads; a stand-in, skipped, says when
// there is no corpus.
class CorpusPages : public RealPages, public ::testing::WithParamInterface<CorpusPage> {};

std::vector<CorpusPage> CorpusCases() {
    std::vector<CorpusPage> pages = ReadManifest();
    // gtest needs at least one case to report, so an empty corpus gets a nameless page whose test
    // is skipped with the reason. The fixture pages are added either way.
    if (pages.empty()) pages.push_back({});
    for (const CorpusPage& page : OraclePages()) pages.push_back(page);
    return pages;
}

// Archives the page, then holds the offline copy against three things: the archive's folders, for
// references that must lead somewhere; the page as first saved, for its title; and the online
// copy, for its words. Last it copies the whole archive and checks the BASE of every copied page.
TEST_P(CorpusPages, ArchivesFaithfully) {
    const CorpusPage& page = GetParam();
    if (page.file.empty()) GTEST_SKIP() << "no pages saved from real sites at " << kCorpus;
    SCOPED_TRACE(page.file + " at " + page.address);
    std::string offlinePath;
    ASSERT_EQ(Archive(page.address, &offlinePath), " Offline Document Saved.");
    // Two folders matter here: folder holds this page's copies, while siteFolder holds the shared
    // images and scripts and is what BASE names.
    const std::string folder = app->form().PTRPath + "/";
    const std::string name = app->form().Page;
    const std::string siteFolder = app->form().ARCRoot + "/";
    const std::string offline = GetFile(offlinePath);
    const std::string online = GetFile(folder + name + ".htm");

    // One parse serves all the value checks below; the text searches still use offline itself.
    const ParsedPage parsed(offline);
    // exactly one BASE, the site folder's
    EXPECT_EQ(parsed.Values("base", "href"), std::vector<std::string>{siteFolder});
    // The parser ignores the case and spacing of a tag, so the exact spelling is checked apart.
    EXPECT_NE(offline.find("<BASE href=\"" + siteFolder + "\">"), std::string::npos);
    // what the engine saved is in the shared folders, and nothing points into its folder
    for (const std::string& src : parsed.Values("img", "src")) {
        const auto p = src.find(".\\IMAGES\\");
        if (p == std::string::npos) continue;
        // The 9 is the length of ".\IMAGES\", so ".\IMAGES\a.gif" leaves "a.gif". The reference
        // says IMAGES, while the folder is looked up as images.
        const std::string file = src.substr(p + 9);
        if (Exists(folder + name + "_files/" + file)) {
            EXPECT_TRUE(FileExists(siteFolder + "images/" + file)) << file;
        }
    }
    EXPECT_EQ(offline.find(name + "_files/"), std::string::npos);
    // and whatever points into the shared folders is there
    std::vector<std::string> refs = parsed.Values("script", "src");
    // Gathers the references of every kind of element checked here into one list, after the script
    // sources.
    for (const char* tag : {"img", "iframe", "input", "embed"})
        for (const std::string& v : parsed.Values(tag, "src")) refs.push_back(v);
    for (const std::string& v : parsed.Values("link", "href")) refs.push_back(v);
    for (const std::string& ref : refs)
        for (const std::string shared : {".\\IMAGES\\", "scripts\\"}) {
            // A leading "." tells the pictures' prefix from the scripts' one and picks the folder
            // to look in. References holding neither prefix are passed over.
            const auto p = ref.find(shared);
            if (p == std::string::npos) continue;
            std::string file = ref.substr(p + shared.size());
            // A query or fragment is no part of the file name: "a.png?v=2" becomes "a.png".
            // Without either, find_first_of returns npos and the name stays whole.
            file = file.substr(0, file.find_first_of("?#"));
            EXPECT_TRUE(FileExists(siteFolder + (shared[0] == '.' ? "images/" : "scripts/") + file))
                << ref;
        }
    // every link to the site is site-relative
    const std::string host = ToLowerAscii(app->form().NetRoot) + "/";
    // Links and areas are gathered with the link elements, icons excepted, as Collect leaves those
    // out.
    std::vector<std::string> hrefs = parsed.Values("a", "href");
    for (const char* tag : {"area", "link"})
        for (const std::string& h : parsed.Values(tag, "href")) hrefs.push_back(h);
    // rfind with position 0 matches at the start only, so an address of the site inside another
    // link's query is no fault. The slash closing host keeps "example.com/" from matching
    // "example.com.au/".
    for (const std::string& href : hrefs)
        for (const std::string& form :
             {"http://" + host, "https://" + host, "//" + host, "http://www." + host,
              "https://www." + host, "//www." + host})
            EXPECT_NE(href.rfind(form, 0), 0u) << href;
    // the page's own title
    const std::string original = GetFile(page.file);
    // Both titles are read by the same class, so entities and spacing are treated alike on each
    // side.
    EXPECT_EQ(cParsedDocument(offline, "file:///x.html").title(),
              cParsedDocument(original, page.address).title());
    // At most one word in a hundred may go missing: 10 of 1000. The measure is the online copy,
    // which holds the page as the engine saved it.
    EXPECT_GE(WordsKept(online, offline), 0.99);

    // the folder copy re-points the offline copy's BASE, wherever its head's scripts stand
    const std::string copy = t / "COPY/ARC/", mapped = "/media/stick/ARC/";
    // The files land in copy, but their BASE has to name mapped, the place the archive will be
    // seen at later. Nothing needs to exist at mapped for this check.
    cVORLAN().FolderParseNCopy(root, root, copy, mapped);
    const std::vector<std::string> copies = OfflineCopies(copy);
    // Compared first, since the loop below would pass without a word over copies that were never
    // made.
    EXPECT_EQ(copies.size(), OfflineCopies(root).size());
    for (const std::string& path : copies) {
        const std::string text = GetFile(path);
        const std::vector<std::string> bases = AttributeValues(text, "base", "href");
        // Fatal, because the next line reads bases[0].
        ASSERT_EQ(bases.size(), 1u) << path;
        EXPECT_EQ(bases[0].rfind(mapped, 0), 0u) << path << " keeps " << bases[0];
        EXPECT_EQ(text.find("<BASE href=\"" + root), std::string::npos) << path;
    }
}

// gtest takes only letters, digits and underscores in a case's name, so "quoted-titles.html"
// becomes "quoted_titles_html". Names must also be unique: two corpus files whose names differ
// only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPages, ::testing::ValuesIn(CorpusCases()),
                         [](const ::testing::TestParamInfo<CorpusPage>& i) {
                             std::string name = i.param.file.empty()
                                                    ? "none"
                                                    : fs::path(i.param.file).filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             // The cast above matters for file names with bytes beyond ASCII, as
                             // isalnum is undefined for negative values.
                             return name;
                         });

// Archives the fixture pages into one archive, so that they share its folders and can link to each
// other, checks the files written, then stops the server and opens the result in the engine.
// Whatever needs the server has to stand before that stop.
TEST_F(RealPages, FixturePagesOfEachFault) {
    std::string resources, links, ownBase, north, south;
    ASSERT_EQ(Archive("http://www.pages.test/resources.html", &resources),
              " Offline Document Saved.");
    ASSERT_EQ(Archive("http://www.pages.test/links.html", &links), " Offline Document Saved.");
    ASSERT_EQ(Archive("http://www.pages.test/own-base.html", &ownBase), " Offline Document Saved.");
    ASSERT_EQ(Archive("http://www.pages.test/north/story.html", &north),
              " Offline Document Saved.");
    ASSERT_EQ(Archive("http://www.pages.test/south/story.html", &south),
              " Offline Document Saved.");
    ASSERT_EQ(Archive("http://www.pages.test/culture/"), " Offline Document Saved.");
    const std::string siteDir = root + "PAGES.TEST/";

    // what the engine's save leaves online is gathered into the images folder
    for (const char* file : {"bg.png", "face.ttf", "import-bg.png", "inline-bg.png", "attr-bg.png",
                             "narrow.png", "wide.png", "source.png", "lazy.png", "favicon.png"})
        EXPECT_EQ(GetFile(siteDir + "images/" + file),
                  GetFile(served + "/www.pages.test/" +
                          (std::string(file) == "favicon.png" ? "favicon.png"
                           : std::string(file) == "face.ttf"  ? "fonts/face.ttf"
                                                              : "img/" + std::string(file))))
            << file;
    const std::string r = GetFile(resources);
    // BASE has to come straight after the head's opening tag, attributes and all, because it
    // governs only the addresses that follow it.
    EXPECT_NE(r.find("<head data-reactid=\"2\"><BASE href=\"" + siteDir + "\">"),
              std::string::npos);
    // Characters beyond ASCII stand as numeric references, such as &#220; for Ü, so the title
    // reads the same whatever encoding the file is taken for. The engine's reading of it is
    // checked further down.
    EXPECT_NE(r.find("<title>Resources &amp; more: &#220;n&#239;code caf&#233;</title>"),
              std::string::npos);
    // These paths have no leading ".", and resolve against BASE to the images folder below
    // siteDir.
    EXPECT_NE(r.find("srcset=\"images/narrow.png 1x, images/wide.png 2x\""), std::string::npos);
    EXPECT_NE(r.find("<link rel=\"icon\" href=\"images/favicon.png\">"), std::string::npos);
    EXPECT_EQ(
        GetFile(siteDir + "RESOURCES.htm").find("<title>RESOURCES</title>") != std::string::npos,
        true);  // the online copy keeps the engine's name
    // the sheets in the shared folder name the gathered files beside them
    EXPECT_NE(GetFile(siteDir + "images/style.css").find("url(\"bg.png\")"), std::string::npos);
    // Addresses in a style sheet resolve against the sheet, not the page's BASE, so
    // "images/more.css" here would lead to images/images.
    EXPECT_NE(GetFile(siteDir + "images/style.css").find("@import url(\"more.css\")"),
              std::string::npos);
    EXPECT_NE(GetFile(siteDir + "images/more.css").find("url(\"import-bg.png\")"),
              std::string::npos);

    const std::string l = GetFile(links);
    EXPECT_NE(l.find("<head profile="), std::string::npos);
    EXPECT_EQ(AttributeValues(l, "base", "href"), std::vector<std::string>{siteDir});
    for (const char* expected :
         {"id=\"https\" href=\"north/story.html\"", "id=\"nowww\" href=\"south/story.html\"",
          "id=\"schemeless\" href=\"resources.html\"",
          "id=\"other\" href=\"https://www.other.test/page.html\"", "<a id=\"query\" >A search</a>",
          "Our address is http://www.pages.test/ and https://www.pages.test/ too.",
          "The text after the script is kept."})
        EXPECT_NE(l.find(expected), std::string::npos) << expected;

    const std::string b = GetFile(ownBase);
    // All base elements are listed, so one left over from the page itself would show as a second
    // value.
    EXPECT_EQ(AttributeValues(b, "base", "href"), std::vector<std::string>{siteDir});
    EXPECT_NE(b.find("<BASE href=\"" + siteDir + "\">"), std::string::npos);

    // two pictures of one name: each page shows its own
    const std::string n = GetFile(north), s = GetFile(south);
    // Takes the picture's file name from the page: 9 characters of ".\IMAGES\" are skipped and the
    // name runs to the closing quote, so .\IMAGES\map1.png" would give map1.png. The page has to
    // hold such a reference.
    const auto ref = [](const std::string& page) {
        const auto p = page.find(".\\IMAGES\\map");
        return page.substr(p + 9, page.find('"', p) - p - 9);
    };
    EXPECT_NE(ref(n), ref(s));
    // Different names are not enough: comparing the bytes shows that neither page got the other's
    // picture.
    EXPECT_EQ(GetFile(siteDir + "images/" + ref(n)),
              GetFile(served + "/www.pages.test/north/map.png"));
    EXPECT_EQ(GetFile(siteDir + "images/" + ref(s)),
              GetFile(served + "/www.pages.test/south/map.png"));

    // what the save could not read keeps its address, never a file that is not there
    std::string oneLine;
    ASSERT_EQ(Archive("http://www.pages.test/one-line.html", &oneLine), " Offline Document Saved.");
    const std::string o = GetFile(oneLine);
    EXPECT_NE(o.find("<script src=\"http://tracker.example/t.js\"></script>"), std::string::npos);
    EXPECT_NE(o.find("<img src=\"http://cdn.example/x/missing.png\""), std::string::npos);
    // In a page written on a single line, BASE gets a line of its own between CR LF pairs.
    EXPECT_NE(o.find("<html><head>\r\n<BASE href=\"" + siteDir + "\">\r\n"), std::string::npos);

    // a "?" in a folder: no save, and no folder named after the query
    messages.clear();
    // messages was emptied just before, so a message found now belongs to this refusal and not to
    // an earlier page.
    EXPECT_EQ(Archive("http://www.pages.test/cgi/find?x=1/2"), " Online Document NOT Saved.");
    EXPECT_FALSE(messages.empty());
    for (const auto& e : fs::recursive_directory_iterator(root))
        EXPECT_EQ(e.path().string().find('?'), std::string::npos) << e.path();

    // without the network the offline copy shows what the page showed online
    site->Stop();
    Open(resources);
    app->WaitFor([&] { return Js("document.fonts.status").toString() == "loaded"; }, 10000);
    EXPECT_EQ(Js("document.title").toString().toStdString(), "Resources & more: Ünïcode café");
    // The status waited for above also reads "loaded" when no font was ever asked for, so the face
    // itself is looked up by family.
    EXPECT_TRUE(Js("Array.from(document.fonts).some(f => f.family.includes('Fixture Face') && "
                   "f.status == 'loaded')")
                    .toBool());
    // each background, loaded again from the address the page's style gives it
    const QString widths =
        "(async () => { const out = []; for (const id of ['top', 'inline', 'attr']) {"
        "  const el = id == 'top' ? document.body : document.getElementById(id);"
        "  const sel = id == 'top' ? document.querySelector('h1') : el;"
        "  for (const e of id == 'top' ? [el, sel] : [el]) {"
        "    const u = getComputedStyle(e).backgroundImage.replace(/^url\\(\"?|\"?\\)$/g, '');"
        "    const img = new Image(); img.src = u;"
        "    await img.decode().catch(() => {}); out.push(img.naturalWidth); } }"
        "  window.bgWidths = out.join(','); })(); true";
    // The engine does not wait for the promise of an async function, so the script leaves its
    // result in window.bgWidths and the wait polls for that.
    Js(widths);
    app->WaitFor([&] { return Js("window.bgWidths !== undefined").toBool(); }, 10000);
    // In the order the script visits them: body, h1, "inline", "attr". A picture that cannot be
    // loaded gives 0, as its decode error is swallowed.
    EXPECT_EQ(Js("window.bgWidths").toString().toStdString(), "12,19,13,14");
    app->WaitFor([&] { return Js("document.getElementById('set').complete").toBool(); }, 10000);
    // "complete" is true for a picture that failed as well, so the width is what proves it loaded.
    // The choice of candidate depends on the display's pixel ratio.
    EXPECT_EQ(Js("document.getElementById('set').naturalWidth").toInt(), 16);  // the 1x candidate
    EXPECT_EQ(Js("document.getElementById('pic').naturalWidth").toInt(), 17);  // the source's

    // an internal link opens the archived page; a section folder its index page
    Js("document.querySelector('a').click(); true");
    app->WaitFor(
        [&] {
            // The address is lowered first, as archived page names are in upper case.
            return ToLowerAscii(app->browser1().LocationURL()).find("links.html") !=
                       std::string::npos &&
                   !app->browser1().IsLoading();
        },
        30000);
    EXPECT_EQ(Js("document.title").toString().toStdString(), "Links in all their forms");
    Js("document.getElementById('folder').click(); true");
    // The title serves as the sign of arrival, as it changes only once the new page is read.
    app->WaitFor([&] { return Js("document.title").toString() == "Culture"; }, 30000);
    EXPECT_EQ(Js("document.querySelector('h1').textContent").toString().toStdString(),
              "Culture section");
}

}  // namespace
}  // namespace vorlan

// The tests bring their own main, which hands the command line to RunEngineTests and returns its
// result as the exit code.
int main(int argc, char** argv) {
    return vorlan::test::RunEngineTests(argc, argv);
}
