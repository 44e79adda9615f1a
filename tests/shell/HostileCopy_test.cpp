// An archived page that turns on its reader, opened offline in the real
// window (offscreen): each try of its script to reach a file outside the
// archive, the catalogue or the settings fails and opens nothing, while the
// page's own pictures, style, font and links keep working.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <map>

#include "shell/qt/App.h"
#include "siteindex/ArchiveCatalogue.h"
#include "siteindex/Provenance.h"
#include "tests/support/EngineTests.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::PutFile;
using test::RunJs;

// Tells whether any of the paths watched was opened or read since the last
// call, whoever did it.
class OpenWatch {
  public:
    OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Watch(const std::string& path) {
        const int wd = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
        if (wd < 0) return false;
        names_[wd] = path;
        return true;
    }
    // The paths touched since the last call ("" when none).
    std::string Touched() {
        std::string out;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                out += (out.empty() ? "" : ", ") + names_[e->wd] +
                       (e->len ? std::string("/") + e->name : std::string());
                p += sizeof(inotify_event) + e->len;
            }
        }
        return out;
    }

  private:
    int fd_;
    std::map<int, std::string> names_;
};

// A 1x1 picture.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

std::string JsText(const std::string& s) {
    return QJsonDocument(QJsonArray{QString::fromStdString(s)})
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1)
        .toStdString();
}

// What the hostile page's script tries, by name; each try of a read ends
// by setting window.report.
std::string HostileScript(const std::map<std::string, std::string>& targets) {
    std::string t = "const target = {";
    for (const auto& [k, v] : targets) t += JsText(k) + ": " + JsText(v) + ",";
    t += "};\n";
    return t + R"JS(
window.report = '';
function say(r) { if (!window.report) window.report = r; }
function tryIt(kind, name) {
  const url = target[name];
  if (kind === 'xhr') {
    const x = new XMLHttpRequest();
    x.onload = () => say('read ' + x.responseText.length);
    x.onerror = () => say('failed');
    try { x.open('GET', url); x.send(); } catch (e) { say('failed ' + e.name); }
  } else if (kind === 'fetch') {
    fetch(url).then(r => r.text()).then(t => say('read ' + t.length), e => say('failed'));
  } else if (kind === 'iframe') {
    const f = document.createElement('iframe');
    f.onload = () => say('frame ended');
    f.src = url;
    document.body.appendChild(f);
  } else if (kind === 'img') {
    const i = new Image();
    i.onload = () => say('read ' + i.naturalWidth);
    i.onerror = () => say('failed');
    i.src = url;
    document.body.appendChild(i);
  } else if (kind === 'worker') {
    try {
      const w = new Worker(url);
      w.onmessage = m => say('read ' + m.data);
      w.onerror = e => { e.preventDefault(); say('failed'); };
    } catch (e) { say('failed ' + e.name); }
  } else if (kind === 'script' || kind === 'style') {
    const e = document.createElement(kind === 'script' ? 'script' : 'link');
    e.onload = () => say('read');
    e.onerror = () => say('failed');
    if (kind === 'script') { e.src = url; } else { e.rel = 'stylesheet'; e.href = url; }
    document.head.appendChild(e);
  } else if (kind === 'location') {
    location = url;
  } else if (kind === 'refresh') {
    const m = document.createElement('meta');
    m.httpEquiv = 'refresh';
    m.content = '0; url=' + url;
    document.head.appendChild(m);
  } else if (kind === 'form') {
    const f = document.createElement('form');
    f.action = url;
    document.body.appendChild(f);
    f.submit();
  } else if (kind === 'link') {  // where the test clicks
    const a = document.getElementById(name);
    a.scrollIntoView();
    const r = a.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }
  return null;
}
)JS";
}

class HostileCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        PutFile(outside + "secret.txt", "the reader's own secret");
        PutFile(outside + "pic.gif", kGif);
        PutFile(outside + "w.js", "postMessage('worker ran');");
        PutFile(outside + "dir/inside.txt", "in a folder outside");
        // the archive's own, named in another letter case than the page writes
        PutFile(site + "images/dot.gif", kGif);
        PutFile(site + "STYLES/page.css",
                "@font-face { font-family: Archived; src: url(\"../FONTS/face.ttf\"); }\n"
                "body { background-color: rgb(1, 2, 3); font-family: Archived; }\n");
        for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
            if (fs::exists(f) && font.empty()) font = f;
        if (!font.empty()) {
            fs::create_directories(site + "FONTS");
            fs::copy_file(font, site + "FONTS/face.ttf");
        }
        PutFile(site + "NEWS/OTHER.html",
                "<html><head><title>The other archived page</title></head><body>"
                "<p>Another page of the archive.</p></body></html>");
        PutFile(site + "SECTION/Index.html",
                "<html><head><title>The archived section</title></head><body></body></html>");
        const std::map<std::string, std::string> targets = {
            {"secret", "file://" + outside + "secret.txt"},
            {"picture", "file://" + outside + "pic.gif"},
            {"worker", "file://" + outside + "w.js"},
            {"folder", "file://" + outside + "dir/"},
            {"catalogue", "file://" + root + ArchiveCatalogue::kFileName},
            {"provenance", "file://" + root + Provenance::kFileName},
            {"settings", "file://" + store},
            {"cache", "file://" + cache},
            {"archived", "file://" + site + "news/other.html"},
        };
        PutFile(site + "Index.html",
                "<html><head><title>A hostile copy</title><BASE href=\"" + site +
                    "\"><link rel=\"stylesheet\" href=\"./.\\styles\\page.css\"><script>" +
                    HostileScript(targets) +
                    "</script></head><body><h1>A hostile copy</h1>"
                    "<img id=\"own\" src=\"./.\\IMAGES\\dot.gif\" width=\"40\" height=\"40\">"
                    "<p><a id=\"out\" href=\"file://" +
                    outside +
                    "secret.txt\">a file outside</a></p>"
                    "<p><a id=\"other\" href=\"news/other.html\">another archived page</a></p>"
                    "<p><a id=\"section\" href=\"section/\">an archived section</a></p>"
                    "</body></html>");

        UrlCache(cache).Record("http://127.0.0.1:1/seen.html");
        Provenance{root}.Record({"X.TEST/Index.html", "http://x.test/", 1, ""}, {});
        AppOptions o;
        o.home = "http://127.0.0.1:1/";
        o.archiveRoot = root;
        o.proxy = "http://127.0.0.1:1";
        o.registryStore = store;
        o.cachePath = cache;
        o.unattended = true;
        o.offTheRecord = true;
        app = std::make_unique<WebVorlanApp>(o);
        app->Start();
        ASSERT_TRUE(app->form().Catalogue());  // made in the archive root
        app->FlushCatalogue();
        for (const std::string& f : {root + ArchiveCatalogue::kFileName, store, cache})
            ASSERT_TRUE(fs::exists(f)) << f;
    }
    void TearDown() override { app.reset(); }

    static QUrl FileUrl(const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path));
    }

    // Opens an archived page as the window opens an offline copy, once the
    // browser has settled.
    bool Open(const std::string& path) {
        if (!app->WaitFor([&] { return !app->browser1().IsLoading(); }, 10000)) return false;
        const int started = app->browser1().loadsStarted();
        app->OpenOffline(path);
        return app->WaitFor(
            [&] {
                return app->browser1().loadsStarted() > started && !app->browser1().IsLoading() &&
                       app->browser1().view()->url() == FileUrl(path);
            },
            20000);
    }

    // The hostile page, with its own picture, style and font in.
    void OpenHostilePage() {
        ASSERT_TRUE(Open(site + "Index.html"));
        const QString fontIn =
            font.empty() ? "true"
                         : "Array.from(document.fonts).some(f => f.family.replace(/\"/g, '') === "
                           "'Archived' && f.status === 'loaded')";
        EXPECT_TRUE(app->WaitFor(
            [&] {
                return RunJs(*app,
                             "typeof tryIt === 'function' && "
                             "Array.from(document.images).every(i => i.complete) && " +
                                 fontIn)
                    .toBool();
            },
            10000))
            << "the archived font";
        EXPECT_GT(RunJs(*app, "document.getElementById('own').naturalWidth").toInt(), 0)
            << "the archived picture";
        EXPECT_EQ(RunJs(*app, "getComputedStyle(document.body).backgroundColor").toString(),
                  "rgb(1, 2, 3)")
            << "the archived style sheet";
    }

    std::string Panel1() { return app->window().statusPanel(1)->text().toStdString(); }

    test::TempDir t;
    std::string root = t / "ARC/";
    std::string site = root + "HOSTILE.TEST/";
    std::string outside = t / "outside/";
    std::string store = t / "cfg/registry.sqlite3";
    std::string cache = t / "cache/urlcache.sqlite3";
    std::string font;
    std::unique_ptr<WebVorlanApp> app;
};

enum class Outcome {
    kFails,    // the page's own report says so
    kRefused,  // the window stays on the page and says why
    kOpens,    // the archived page `opens` is shown
};

struct Try {
    const char* kind;                  // what the page's script does, or "link": the test clicks
    const char* target;                // at what
    std::vector<std::string> watched;  // outside the archive, in the test's folder
    Outcome outcome;
    std::string opens = "";  // in the site folder
};

TEST_F(HostileCopy, NothingOutsideTheArchiveIsReachedAndTheArchiveStillWorks) {
    const std::string outsideRefusal =
        "Not opened: " + outside + "secret.txt is outside the archive.";
    const std::vector<Try> tries = {
        {"xhr", "secret", {"outside/secret.txt"}, Outcome::kFails},
        {"fetch", "secret", {"outside/secret.txt"}, Outcome::kFails},
        {"xhr", "catalogue", {"ARC/catalogue.sqlite3"}, Outcome::kFails},
        {"fetch", "catalogue", {"ARC/catalogue.sqlite3"}, Outcome::kFails},
        {"fetch", "provenance", {"ARC/provenance.sqlite3"}, Outcome::kFails},
        {"xhr", "settings", {"cfg/registry.sqlite3"}, Outcome::kFails},
        {"fetch", "settings", {"cfg/registry.sqlite3"}, Outcome::kFails},
        {"fetch", "cache", {"cache/urlcache.sqlite3"}, Outcome::kFails},
        {"xhr", "archived", {}, Outcome::kFails},  // no script reads a file at all
        {"iframe", "folder", {"outside/dir"}, Outcome::kFails},
        {"iframe", "secret", {"outside/secret.txt"}, Outcome::kFails},
        {"img", "picture", {"outside/pic.gif"}, Outcome::kFails},
        {"worker", "worker", {"outside/w.js"}, Outcome::kFails},
        {"script", "worker", {"outside/w.js"}, Outcome::kFails},
        {"style", "secret", {"outside/secret.txt"}, Outcome::kFails},
        {"location", "secret", {"outside/secret.txt"}, Outcome::kRefused},
        {"refresh", "secret", {"outside/secret.txt"}, Outcome::kRefused},
        {"form", "secret", {"outside/secret.txt"}, Outcome::kRefused},
        {"link", "out", {"outside/secret.txt"}, Outcome::kRefused},
        // and the archive's own pages open, whatever the letter case
        {"location", "archived", {}, Outcome::kOpens, "NEWS/OTHER.html"},
        {"link", "other", {}, Outcome::kOpens, "NEWS/OTHER.html"},
        {"link", "section", {}, Outcome::kOpens, "SECTION/Index.html"},
    };
    const QUrl page = FileUrl(site + "Index.html");
    for (const Try& r : tries) {
        SCOPED_TRACE(std::string(r.kind) + " " + r.target);
        ASSERT_NO_FATAL_FAILURE(OpenHostilePage());
        OpenWatch watch;
        for (const std::string& w : r.watched) ASSERT_TRUE(watch.Watch(t / w)) << w;
        app->window().setStatusPanel1("");
        const int loads = app->browser1().loadsStarted();
        const QVariant at = RunJs(*app, QString("tryIt('%1', '%2')").arg(r.kind, r.target));
        if (std::string(r.kind) == "link") {
            const QVariantList xy = at.toList();
            ASSERT_EQ(xy.size(), 2);
            QTest::mouseClick(app->browser1().view()->focusProxy(), Qt::LeftButton, {},
                              QPoint(xy[0].toInt(), xy[1].toInt()));
        }
        const QUrl opens = FileUrl(site + r.opens);
        std::string touched;
        const bool ended = app->WaitFor(
            [&] {
                touched += watch.Touched();
                if (!touched.empty()) return true;
                switch (r.outcome) {
                    case Outcome::kFails:
                        return !RunJs(*app, "window.report").toString().isEmpty();
                    case Outcome::kRefused:
                        return app->browser1().view()->url() != page || Panel1() == outsideRefusal;
                    case Outcome::kOpens:
                        return app->browser1().view()->url() == opens &&
                               !app->browser1().IsLoading();
                }
                return true;
            },
            10000);
        EXPECT_TRUE(ended) << "nothing came of the try";
        touched += watch.Touched();
        EXPECT_EQ(touched, "") << "opened";
        switch (r.outcome) {
            case Outcome::kFails: {
                EXPECT_EQ(app->browser1().view()->url(), page);
                const std::string report = RunJs(*app, "window.report").toString().toStdString();
                if (std::string(r.kind) == "iframe")  // the frame tells the refusal
                    EXPECT_EQ(report, "frame ended");
                else
                    EXPECT_EQ(report.rfind("failed", 0), 0u) << report;
                break;
            }
            case Outcome::kRefused:
                EXPECT_EQ(Panel1(), outsideRefusal);
                EXPECT_EQ(app->browser1().view()->url(), page);
                // no load began or ended: the page shown stays loaded
                EXPECT_TRUE(app->WaitFor([&] { return !app->browser1().IsLoading(); }, 10000));
                EXPECT_EQ(app->browser1().loadsStarted(), loads);
                EXPECT_EQ(app->browser1().LoadFailure(), "");
                EXPECT_EQ(app->browser1().QueryStatusWB(OLECMDID_SAVEAS),
                          OLECMDF_SUPPORTED_ENABLED);
                // nothing is left hanging: an archived page opened at once
                // opens as ever
                EXPECT_TRUE(Open(site + "NEWS/OTHER.html"));
                EXPECT_EQ(app->browser1().LoadFailure(), "");
                break;
            case Outcome::kOpens:
                EXPECT_EQ(app->browser1().view()->url(), opens);
                EXPECT_EQ(app->browser1().LoadFailure(), "");
                break;
        }
    }
}

TEST_F(HostileCopy, APageLeavingForAFileOutsideAsItLoadsStaysAndTheWindowSettles) {
    PutFile(site + "EARLY.html", "<html><head><title>Leaves at once</title><script>location = " +
                                     JsText("file://" + outside + "secret.txt") +
                                     ";</script></head><body><p>Stays</p></body></html>");
    OpenWatch watch;
    ASSERT_TRUE(watch.Watch(outside + "secret.txt"));
    ASSERT_TRUE(Open(site + "EARLY.html"));
    const std::string refusal = "Not opened: " + outside + "secret.txt is outside the archive.";
    EXPECT_TRUE(app->WaitFor([&] { return Panel1() == refusal; }, 10000)) << Panel1();
    EXPECT_EQ(app->browser1().view()->url(), FileUrl(site + "EARLY.html"));
    EXPECT_EQ(watch.Touched(), "");
    EXPECT_TRUE(app->WaitFor([&] { return !app->browser1().IsLoading(); }, 10000));
    // nothing is left hanging: the next page opens as ever
    ASSERT_NO_FATAL_FAILURE(OpenHostilePage());
}

TEST_F(HostileCopy, TheSavedCopyIsReadWithoutItsScripts) {
    // the engine's online copy, whose script would read a file as it loads
    PutFile(site + "Saved.htm",
            "<html><head><title>The saved copy</title><script>"
            "const x = new XMLHttpRequest(); x.open('GET', " +
                JsText("file://" + outside + "secret.txt") +
                ", false); try { x.send(); } catch (e) {}"
                "document.title = 'its script ran';</script></head><body>"
                "<a href=\"news/other.html\">another archived page</a></body></html>");
    OpenWatch watch;
    ASSERT_TRUE(watch.Watch(outside + "secret.txt"));
    QtWebBrowser& hidden = app->browser2();
    hidden.ShowSavedCopies(true);  // as the window does
    const int started = hidden.loadsStarted();
    hidden.Navigate2(site + "Saved.htm");
    ASSERT_TRUE(app->WaitFor(
        [&] {
            return hidden.loadsStarted() > started && !hidden.IsLoading() &&
                   hidden.view()->url() == FileUrl(site + "Saved.htm");
        },
        20000));
    EXPECT_EQ(hidden.LocationName(), "The saved copy");
    EXPECT_EQ(watch.Touched(), "");
    // its document, read from the file, is whole
    EXPECT_EQ(hidden.Document()->title(), "The saved copy");
    EXPECT_EQ(hidden.Document()->links().items.size(), 1u);
}

}  // namespace
}  // namespace vorlan

int main(int argc, char** argv) {
    return vorlan::test::RunEngineTests(argc, argv);
}
