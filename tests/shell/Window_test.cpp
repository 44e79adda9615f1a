// The real window on the real engine (offscreen), on the sample site served
// from 127.0.0.1 through the proxy setting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QShortcut>
#include <QTest>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <filesystem>

#include "platform/files/Module1.h"
#include "rewriter/cVORLAN.h"
#include "shell/qt/App.h"
#include "shell/qt/Dialogs.h"
#include "tests/support/EngineTests.h"
#include "tests/support/HostileServer.h"
#include "tests/support/SampleSite.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::GetFile;

using test::RunJs;

// Fixture that gives each test its own temporary folder, a running sample site and an unattended
// app that reaches the site through its proxy setting. Declaration order matters: root is built
// from t, and site_ from root.
class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body but still run TearDown, which then
        // resets an empty app pointer harmlessly.
        ASSERT_GT(site.port(), 0) << "sample site server did not start";
        AppOptions o;
        o.home = "www.example.com/";
        o.archiveRoot = root;
        o.proxy = "http://127.0.0.1:" + std::to_string(site.port());
        // Settings store and page cache sit inside the test's own folder, so what one test stores
        // does not reach the next.
        o.registryStore = t / "cfg/registry.sqlite3";
        o.cachePath = t / "cache/urlcache.sqlite3";
        o.unattended = true;
        o.offTheRecord = true;
        app = std::make_unique<WebVorlanApp>(o);
        // The window has a single status handler, so this one wraps the handler already set and
        // calls it first; prev is captured before the assignment replaces it. It goes in before
        // Start(), so the statuses of the first page load are recorded too.
        app->window().onStatus = [this, prev = app->window().onStatus](const std::string& s) {
            if (prev) prev(s);
            statuses.push_back(s);
        };
        app->Start();
    }
    void TearDown() override {
        // The app must go first: members are destroyed in reverse order, so statuses would
        // otherwise die before the app whose handler writes to it.
        app.reset();
        // The filter is a global that outlives the app; clearing it keeps a test that ticked it
        // from changing how later tests in the same process run.
        RemoveScriptsFilter = 0;
    }
    test::TempDir t;
    std::string root = t / "ARC/";
    std::string site_ = root + "EXAMPLE.COM";
    SampleSite site;
    std::unique_ptr<WebVorlanApp> app;
    std::vector<std::string> statuses;
};

// Walks one archive through its life: save the home page, follow a link, save again, then stop the
// server and read everything back from disk. Each stage relies on the files and the browser state
// left by the one before.
TEST_F(Window, ArchivesTheSiteAndReadsItOffline) {
    EXPECT_EQ(app->window().txtURL(), "www.example.com/");
    bool message = false;
    EXPECT_EQ(app->ArchiveOne("www.example.com/", 60000, &message), " Offline Document Saved.");
    EXPECT_FALSE(message);
    // Keeps just the four milestones and drops all other status texts. The list covers everything
    // since Start(), so a page saved twice would add entries and fail the exact comparison.
    std::vector<std::string> road;
    for (const std::string& s : statuses)
        if (s == " Saving." || s == " Document ready." || s == " Online Document Saved." ||
            s == " Offline Document Saved.")
            road.push_back(s);
    EXPECT_EQ(road,
              (std::vector<std::string>{" Document ready.", " Saving.", " Online Document Saved.",
                                        " Offline Document Saved."}));
    EXPECT_TRUE(Exists(site_ + "/Index.htm"));
    // Two files are kept for the page: the checks on rewritten links read Index.html, while the
    // line-ending check further down reads Index.htm.
    const std::string offline = GetFile(site_ + "/Index.html");
    // The base address makes relative links in the saved page resolve inside the site's archive
    // folder.
    EXPECT_NE(offline.find("<BASE href=\"" + site_ + "/\">"), std::string::npos);
    // This link has lost its href altogether, while the story link below keeps a relative one that
    // can be followed offline.
    EXPECT_NE(offline.find("<a >Weather search</a>"), std::string::npos);
    EXPECT_NE(offline.find("<a href=\"news/2004/story.html\">"), std::string::npos);
    // The saved page names pictures with backslashes and an upper-case folder, such as
    // ./.\IMAGES\logo.gif, while the file is looked for as images/logo.gif. That the browser
    // really finds them is shown later by their widths.
    for (const char* image : {"logo.gif", "photo.jpeg", "ball.gif"}) {
        EXPECT_NE(offline.find(std::string("src=\"./.\\IMAGES\\") + image + "\""),
                  std::string::npos)
            << image;
        EXPECT_TRUE(Exists(site_ + "/images/" + image)) << image;
    }
    EXPECT_EQ(GetFile(site_ + "/Index.htm").find("\r\n") != std::string::npos, true);

    // follow a link: the article is archived in its own folder
    statuses.clear();
    // The trailing true gives the script a plain result whatever click() returns.
    RunJs(*app, "document.querySelector('h2 a').click(); true");
    // The clear() before the click matters: the last status from ArchiveOne was this same text,
    // and the wait would end before the new page was saved.
    app->WaitFor([&] { return !statuses.empty() && statuses.back() == " Offline Document Saved."; },
                 60000);
    EXPECT_TRUE(Exists(site_ + "/NEWS/2004/STORY.html"));
    EXPECT_EQ(app->form().CurrentURL, "http://www.example.com/news/2004/story.html");

    // the first page again is already archived; the Save button saves it again
    EXPECT_EQ(app->ArchiveOne("www.example.com/", 60000, &message), " Offline Document NOT Saved.");
    EXPECT_FALSE(message);
    // Drops the earlier statuses so that the last one can come only from the Save button's run.
    statuses.clear();
    app->window().saveButton()->click();
    // the run goes on in the event loop after the click
    app->WaitFor([&] { return !app->form().Saving(); }, 60000);
    EXPECT_EQ(statuses.back(), " Offline Document Saved.");

    // without the network, the offline copy opens with every picture and link
    site.Stop();
    statuses.clear();
    app->browser1().view()->load(
        QUrl::fromLocalFile(QString::fromStdString(site_ + "/Index.html")));
    // The address is part of the condition because the browser may still be idle on the previous
    // page just after load(), when the other two parts already hold.
    app->WaitFor(
        [&] {
            return !app->browser1().IsLoading() && !app->form().Saving() &&
                   app->browser1().LocationURL().find("Index.html") != std::string::npos;
        },
        30000);
    // Image widths are reliable only once loading has ended. An image that failed also counts as
    // complete, so this wait proves nothing about success; the widths do.
    app->WaitFor(
        [&] { return RunJs(*app, "Array.from(document.images).every(i => i.complete)").toBool(); },
        10000);
    // A broken image reports a natural width of 0, so a missing logo.gif would give 0,300,16 here.
    QVariant widths = RunJs(*app, "Array.from(document.images).map(i => i.naturalWidth).join(',')");
    EXPECT_EQ(widths.toString().toStdString(), "120,300,16");
    // A body without any background computes to fully transparent, rgba(0, 0, 0, 0); another value
    // means that a style rule was applied.
    EXPECT_NE(
        RunJs(*app, "getComputedStyle(document.body).backgroundColor").toString().toStdString(),
        "rgba(0, 0, 0, 0)");  // the style sheet came from the archive
    // an archived page is no web address: it is not archived again
    EXPECT_EQ(statuses.empty() ? "" : statuses.back(), " Online Document NOT Saved.");

    RunJs(*app, "document.querySelector('h2 a').click(); true");
    // The address is lowered first because the link says story.html while the archived file is
    // STORY.html; either spelling then ends the wait.
    app->WaitFor(
        [&] {
            return ToLowerAscii(app->browser1().LocationURL()).find("story.html") !=
                       std::string::npos &&
                   !app->browser1().IsLoading();
        },
        30000);
    app->WaitFor([&] { return !app->form().Saving(); }, 10000);
    // the offline copy carries the page's own title, not its file name
    EXPECT_EQ(app->browser1().LocationName(), "City council approves the new harbour bridge");
    EXPECT_EQ(RunJs(*app, "document.querySelector('h1').textContent").toString().toStdString(),
              "City council approves the new harbour bridge");
}

// Archives three pages, then uses them in turn through the page list, its filter, the text search
// and the fallback for an unreachable site. The server has to stay up until the last part.
TEST_F(Window, ArchivedPagesSearchAndTheOfflineFallback) {
    const std::string story = "http://www.example.com/news/2004/story.html";
    for (const std::string& url :
         {std::string("www.example.com/"), story,
          std::string("http://www.example.com/sports/football/2004/match.html")}) {
        bool message = false;
        // Fatal on failure, since the list and search checks below count on all three pages being
        // there.
        ASSERT_EQ(app->ArchiveOne(url, 60000, &message), " Offline Document Saved.") << url;
        EXPECT_FALSE(message) << url;
    }

    auto pages = app->ArchivedPages();
    ASSERT_TRUE(pages);
    QTreeWidget* list = pages->pages();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* siteItem = list->topLevelItem(0);
    EXPECT_EQ(siteItem->text(0).toStdString(), "EXAMPLE.COM");
    // A set, so the order in which the dialog lists the pages is left open.
    std::set<std::string> titles;
    for (int k = 0; k < siteItem->childCount(); ++k)
        titles.insert(siteItem->child(k)->text(0).toStdString());
    EXPECT_EQ(titles, (std::set<std::string>{"The Example Courier",
                                             "City council approves the new harbour bridge",
                                             "Harbour United win the derby 2-1"}));
    // Only the match report has this word in its title, so its site stays with one child instead
    // of three.
    pages->filterBox()->setText("derby");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->childCount(), 1);
    // The title filter and the text search fill the same tree, so the filter is emptied before the
    // search starts.
    pages->filterBox()->clear();

    // a word of the article's text, and its hit opened offline
    pages->searchBox()->setText("council");
    // During a search the top-level items are hits, not sites: column 0 holds the title, 2 the web
    // address and 3 an excerpt with the found word between « and ».
    ASSERT_GE(list->topLevelItemCount(), 1);
    QTreeWidgetItem* hit = list->topLevelItem(0);
    EXPECT_EQ(hit->text(0).toStdString(), "City council approves the new harbour bridge");
    EXPECT_EQ(hit->text(2).toStdString(), story);
    EXPECT_NE(hit->text(3).toStdString().find("\u00ABcouncil\u00BB"), std::string::npos)
        << hit->text(3).toStdString();
    // Emits the tree's own signal in place of a user's double click, which takes the same route to
    // the dialog's handler without depending on item positions.
    emit list->itemActivated(hit, 0);
    const QUrl offline =
        QUrl::fromLocalFile(QString::fromStdString(site_ + "/NEWS/2004/STORY.html"));
    EXPECT_TRUE(app->WaitFor([&] { return app->browser1().view()->url() == offline; }, 20000));

    // the site down: the archived copy shows, and says so
    const auto written = fs::last_write_time(site_ + "/NEWS/2004/STORY.html");
    const std::set<std::string> before = test::Tree(root);
    site.Stop();
    app->window().setTxtURL(story);
    // 13 is the character code of Enter, so this submits the address just put in the box.
    app->form().txtURL_KeyPress(13);
    // Only the start of the text is compared, because what follows it depends on when the copy was
    // archived.
    EXPECT_TRUE(app->WaitFor(
        [&] {
            return app->window().statusPanel(1)->text().startsWith(
                "Site unreachable: copy archived ");
        },
        30000))
        << app->window().statusPanel(1)->text().toStdString();
    EXPECT_EQ(app->browser1().view()->url(), offline);
    EXPECT_EQ(fs::last_write_time(site_ + "/NEWS/2004/STORY.html"), written);
    EXPECT_EQ(test::Tree(root), before);
}

// Two pages named alike up to the first dot: Read Offline and the offline
// fallback each open the page's own copy.
TEST(WindowAlike, ReadOfflineAndTheFallbackFindEachPagesOwnCopy) {
    test::HostileServer server;  // outlives the program
    auto article = [](const std::string& words) {
        return "<html><head><title>" + words + "</title></head><body><h1>" + words +
               "</h1></body></html>";
    };
    // Both names are "report" up to the first dot, so they compete for the same archive file name.
    const std::string a4 = "http://www.example.com/report.2004.html",
                      a5 = "http://www.example.com/report.2005.html";
    server.On("www.example.com/report.2004.html",
              test::HostileServer::Page(200, article("Harvest of 2004")));
    server.On("www.example.com/report.2005.html",
              test::HostileServer::Page(200, article("Harvest of 2005")));
    test::TempDir t;
    const std::string root = t / "ARC/";
    AppOptions o;
    o.home = "www.example.com/";
    o.archiveRoot = root;
    o.proxy = "http://127.0.0.1:" + std::to_string(server.port());
    o.registryStore = t / "cfg/registry.sqlite3";
    o.cachePath = t / "cache/urlcache.sqlite3";
    o.unattended = true;
    o.offTheRecord = true;
    WebVorlanApp app(o);
    app.Start();
    for (const std::string& url : {a4, a5})
        ASSERT_EQ(app.ArchiveOne(url, 60000, nullptr), " Offline Document Saved.") << url;
    // The page archived first takes the short name REPORT.html; the second finds it in use and
    // gets REPORT.2005.html. The order of the archiving loop above therefore decides which path
    // belongs to which address.
    const std::string first = root + "EXAMPLE.COM/REPORT.html",
                      second = root + "EXAMPLE.COM/REPORT.2005.html";
    ASSERT_TRUE(Exists(second));
    // Waits for the exact file and for loading to end, so that heading() does not read the page
    // shown before.
    auto shows = [&](const std::string& path) {
        const QUrl want = QUrl::fromLocalFile(QString::fromStdString(path));
        return app.WaitFor(
            [&] { return app.browser1().view()->url() == want && !app.browser1().IsLoading(); },
            20000);
    };
    auto heading = [&] {
        return RunJs(app, "document.querySelector('h1').textContent").toString().toStdString();
    };

    // the live page shown: Read Offline opens its own copy
    EXPECT_EQ(app.ReadOffline(), second);
    EXPECT_TRUE(shows(second));
    EXPECT_EQ(heading(), "Harvest of 2005");

    // the site down: each address falls back to its own copy
    for (const char* page : {"report.2004.html", "report.2005.html"})
        server.On(std::string("www.example.com/") + page, test::HostileServer::Reset());
    // Ends with the 2004 address, so the browser has to leave the 2005 copy and find the one under
    // the short name.
    for (const std::string& url : {a5, a4}) {
        SCOPED_TRACE(url);
        app.window().setTxtURL(url);
        app.form().txtURL_KeyPress(13);
        EXPECT_TRUE(shows(url == a5 ? second : first));
        EXPECT_EQ(heading(), url == a5 ? "Harvest of 2005" : "Harvest of 2004");
    }
}

// An answer of 503 must leave no trace: the status reports no save, and the upper-case folder that
// the path /down/ would get is not created.
TEST_F(Window, AServerErrorArchivesNothing) {
    bool message = false;
    EXPECT_EQ(app->ArchiveOne("http://www.example.com/down/503", 60000, &message),
              " Online Document NOT Saved.");
    EXPECT_FALSE(Exists(site_ + "/DOWN"));
}

// Puts good and bad values through one dialog and checks each time whether accept() leaves a
// refusal text. Then it reads the store directly to see what was kept.
TEST_F(Window, SettingsRefuseAnUnwritableRootAndStoreGoodOnes) {
    auto d = app->Settings();
    fs::create_directories(t / "locked");
    // Without write permission no ARC folder can be made inside, so the root is refused for an
    // ordinary user.
    fs::permissions(t / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool root_user = ::geteuid() == 0;  // root writes anywhere
    // One row per attempt; taken says whether the values should be accepted. The row with all
    // values good comes last, so the store ends up with its values even when the tests run as root
    // and the locked row is accepted too.
    struct Case {
        std::string home, root, proxy;
        bool taken;
    } cases[] = {
        {"www.example.com/", t / "file-in-the-way/ARC/", "", false},
        {"www.example.com/", t / "locked/ARC/", "", root_user},
        {"", t / "ok/", "", false},
        {"www.example.com/", t / "ok/", "ftp://127.0.0.1:21", false},
        {"www.example.com/", t / "ok/", "not a proxy", false},
        {"www.news.test/", t / "ok/", "http://127.0.0.1:3128", true},
    };
    // A plain file stands where the first row needs a folder, so it must exist before the loop
    // starts.
    test::PutFile(t / "file-in-the-way", "x");
    for (const Case& c : cases) {
        d->homeBox()->setText(QString::fromStdString(c.home));
        d->archiveRootBox()->setText(QString::fromStdString(c.root));
        d->proxyBox()->setText(QString::fromStdString(c.proxy));
        d->accept();
        EXPECT_EQ(d->refusal().empty(), c.taken)
            << c.root << " " << c.proxy << ": " << d->refusal();
    }
    fs::permissions(t / "locked", fs::perms::owner_all);
    const std::string store = t / "cfg/registry.sqlite3";
    EXPECT_EQ(ReadUserText(store, kSettingsKey, "Home Address", ""), "www.news.test/");
    EXPECT_EQ(ReadUserText(store, kSettingsKey, "Archive Root", ""), t / "ok/");
    EXPECT_EQ(ReadUserText(store, kSettingsKey, "Proxy", ""), "http://127.0.0.1:3128");
}

// Checks at several window widths that each control lies inside the window and inside its own
// parent, and that the status and address boxes do not overlap.
TEST_F(Window, ToolbarSpansTheWindowWithEveryControlInside) {
    MainWindow& w = app->window();
    const char* names[] = {"lblStatus", "ProgressBar1", "WebBrowser2", "txtURL",
                           "cmdSave",   "cmdBack",      "cmdRefresh"};
    for (int width : {800, 1366, 2560, 3840}) {
        w.resize(width, width == 800 ? 600 : 900);
        // Resizing can take effect later through the event loop, so the measuring waits for the
        // new width and then lets pending layout events run.
        ASSERT_TRUE(app->WaitFor([&] { return w.width() == width; }, 5000)) << w.width();
        QCoreApplication::processEvents();
        const QRect inside = w.rect();
        QRect status, address;
        for (const char* name : names) {
            auto* c = w.findChild<QWidget*>(name);
            ASSERT_NE(c, nullptr) << name;
            // Controls may be nested, so the rectangle is converted to window coordinates before
            // it is compared with the window's own.
            const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
            EXPECT_TRUE(inside.contains(r)) << name << " at " << width << " px";
            // and not cut off by what holds it
            EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry()))
                << name << " at " << width << " px";
            EXPECT_FALSE(c->toolTip().isEmpty()) << name;
            if (std::string(name) == "lblStatus") status = r;
            if (std::string(name) == "txtURL") address = r;
        }
        EXPECT_FALSE(status.intersects(address)) << width << " px";
        // Allows up to 40 pixels of margin: at 800 the toolbar must be at least 760 wide.
        EXPECT_GE(w.toolbarSurface()->width(), width - 40) << width << " px";
    }
    EXPECT_EQ(w.findChild<QWidget*>("cmdRefresh")->toolTip().left(2).toStdString(), "Go");
    for (const char* name :
         {"mnuReadOffline", "mnuArchivedPages", "mnuOpenArchiveFolder", "mnuSettings"})
        EXPECT_NE(w.findChild<QAction*>(name), nullptr) << name;
    for (const char* name :
         {"keyBack", "keyForward", "keyReload", "keyAddress", "keyFind", "keySave", "keyQuit"})
        EXPECT_NE(w.findChild<QShortcut*>(name), nullptr) << name;
}

// Positions are in twips and follow the window's width: the address box starts at width minus
// 9460, so 9000 gives -460. The second half checks that the filter dialog and the global filter
// value agree.
TEST_F(Window, LayoutAtNineThousandTwipsAndFiltersDialog) {
    MainWindow& w = app->window();
    w.ApplyLayout(9000, 7650);
    const Form1Layout& l = w.layoutTwips();
    EXPECT_EQ(l.txtURL.left, -460);
    EXPECT_EQ(l.cmdRefresh.left, 6600);
    EXPECT_EQ(l.cmdBack.left, 7200);
    EXPECT_EQ(l.cmdSave.left, 7800);
    EXPECT_EQ(l.WebBrowser2.left, 8520);
    EXPECT_EQ(l.WebBrowser1.width, 8760);
    EXPECT_EQ(l.WebBrowser1.height, 5890);
    EXPECT_EQ(l.ProgressBar1.width, 8480);
    // Ties the computed layout to the real widget, which must sit at the same place once converted
    // to pixels.
    EXPECT_EQ(w.addressBox()->geometry().left(), w.TwipsToPixels(-460));
    w.ApplyLayout(100, 100);  // too small: the sizes keep their last values
    EXPECT_EQ(w.layoutTwips().WebBrowser1.width, 8760);
    // Positions still follow the tiny window, here down to -9360, although the sizes above did not
    // change.
    EXPECT_EQ(w.layoutTwips().txtURL.left, 100 - 9460);

    EXPECT_EQ(w.statusPanel(1)->text().toStdString(), "Done");
    EXPECT_EQ(w.statusPanel(2)->text().toStdString(), "Internet Browser 1.1");
    EXPECT_EQ(w.saveButton()->text().toStdString(), "Save");

    // Ticks first and then unticks, so both changes are seen starting from the cleared filter.
    for (bool tick : {true, false}) {
        FiltersDialog first(&w, &TwipsOn);
        EXPECT_EQ(first.windowTitle().toStdString(), "Filters");
        EXPECT_EQ(first.check1()->text().toStdString(), "Remove Scripts");
        // A click toggles the box, so it is made only when the state differs from the wanted one.
        // The global then holds -1 for ticked, not 1.
        if (first.check1()->isChecked() != tick) first.check1()->click();
        EXPECT_EQ(RemoveScriptsFilter, tick ? -1 : 0);
        FiltersDialog second(&w, &TwipsOn);  // shows the state set the first time
        EXPECT_EQ(second.check1()->isChecked(), tick);
    }
}

// Each step on its own: a value the bar refuses leaves the maximum set.
TEST_F(Window, ARefusedProgressValueStillSetsTheMaximum) {
    MainWindow& w = app->window();
    auto* bar = w.findChild<QProgressBar*>("ProgressBar1");
    ASSERT_NE(bar, nullptr);
    // The steps build on one another: each starts from the maximum and value left by the one
    // before. In the second, 5000 is over the new maximum of 2000, so the bar keeps 600 but takes
    // the 2000.
    struct Step {
        double max, value;
        int barMax, barValue;
    } steps[] = {{1000, 600, 1000, 600},
                 {2000, 5000, 2000, 600},  // above the maximum
                 {3000, -5, 3000, 600},    // negative
                 {0, 0, 3000, 0}};         // no maximum: the value alone
    for (const Step& s : steps) {
        w.setProgress(s.max, s.value);
        EXPECT_EQ(bar->maximum(), s.barMax) << s.max << " " << s.value;
        EXPECT_EQ(bar->value(), s.barValue) << s.max << " " << s.value;
    }
}

// A relative root gets the working folder put in front, an absolute one stays where it is, and
// both end with a slash, which lets folder names be appended directly.
TEST(Settings, RelativeArchiveRootIsTakenFromTheWorkingFolder) {
    test::TempDir t;
    AppOptions o;
    o.registryStore = t / "registry.sqlite3";
    o.archiveRoot = "out/ARC";
    EXPECT_EQ(ResolveSettings(o).archiveRoot, fs::current_path().string() + "/out/ARC/");
    o.archiveRoot = "/abs/ARC";
    EXPECT_EQ(ResolveSettings(o).archiveRoot, "/abs/ARC/");
}

// With a proxy host given, the resolver rule makes every other name fail locally, so site names
// are left to the proxy. Without one the rule must be absent, or no site could be resolved at all.
TEST(EngineFlags, NoSpeculativeConnectionsAndNoNamesResolvedButTheProxys) {
    const std::string flags = EngineFlags("--lang=en", false, "127.0.0.1").toStdString();
    for (const char* f : {"--lang=en", "--dns-prefetch-disable", "--disable-background-networking",
                          "--host-resolver-rules=\"MAP * ~NOTFOUND , EXCLUDE 127.0.0.1\""})
        EXPECT_NE(flags.find(f), std::string::npos) << f;
    // The sandbox is switched off only when the second argument asks for it.
    EXPECT_EQ(flags.find("--no-sandbox"), std::string::npos);
    EXPECT_EQ(EngineFlags("", false, "").toStdString().find("host-resolver"), std::string::npos);
    EXPECT_NE(EngineFlags("", true, "").toStdString().find("--no-sandbox"), std::string::npos);
    // Scheme and port are stripped, since the resolver rule excludes a bare host.
    EXPECT_EQ(ProxyHost("http://127.0.0.1:3128"), "127.0.0.1");
}

}  // namespace
}  // namespace vorlan

// Hands the program to the shared engine test runner, whose result becomes the exit code.
int main(int argc, char** argv) {
    return vorlan::test::RunEngineTests(argc, argv);
}
