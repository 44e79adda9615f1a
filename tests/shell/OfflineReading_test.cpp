// Reading the archive in the real window on the real engine: the page shown
// for a link to a page never archived, the copy shown when the site is down,
// and the catalogue's window. Run once per screen size (--screen=WxH); with
// VORLAN_SHOTS set to a folder, the tests run on the X display instead and
// leave a picture of each view there.
#include "shell/qt/OfflineReading.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QHeaderView>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files/Module1.h"
#include "shell/qt/App.h"
#include "shell/qt/NotArchivedPage.h"
#include "tests/support/EngineTests.h"
#include "tests/support/SampleSite.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::RunJs;

QSize screenSize(800, 600);

std::string SizeName() {
    return std::to_string(screenSize.width()) + "x" + std::to_string(screenSize.height());
}

// The whole display as it is now, when pictures are asked for.
void Shot(const std::string& name) {
    const char* folder = std::getenv("VORLAN_SHOTS");
    if (!folder || !*folder) return;
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QTest::qWait(700);  // the engine's frame reaches the display
    const std::string file = std::string(folder) + "/" + name + "-" + SizeName() + ".png";
    const std::string command = "xwd -root -silent | convert xwd:- png:'" + file + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Whether w lies wholly on the screen's free area.
bool OnScreen(QWidget* w) {
    const QRect free = w->screen()->availableGeometry();
    return free.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
}

class Reading : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GT(site.port(), 0) << "sample site server did not start";
        AppOptions o;
        o.home = "www.example.com/";
        o.archiveRoot = root;
        o.proxy = "http://127.0.0.1:" + std::to_string(site.port());
        o.registryStore = t / "cfg/registry.sqlite3";
        o.cachePath = t / "cache/urlcache.sqlite3";
        o.unattended = true;
        o.offTheRecord = true;
        app = std::make_unique<WebVorlanApp>(o);
        app->window().onStatus = [this](const std::string& s) { statuses.push_back(s); };
        app->Start();
        // as a reader gives it the whole screen
        app->window().setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        ASSERT_EQ(QGuiApplication::primaryScreen()->size(), screenSize);
    }
    void TearDown() override { app.reset(); }

    bool Shows(const QUrl& url) {
        return app->WaitFor(
            [&] {
                return app->browser1().view()->url() == url && !app->browser1().IsLoading() &&
                       !app->form().Saving();
            },
            30000);
    }
    std::string Panel1() { return app->window().statusPanel(1)->text().toStdString(); }
    // Whether panel 1 shows its whole text, the time at its end included.
    bool Panel1Whole() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QLabel* panel = app->window().statusPanel(1);
        const int need = panel->fontMetrics().horizontalAdvance(panel->text());
        const int has = panel->contentsRect().width();
        EXPECT_LE(need, has) << panel->text().toStdString();
        return need <= has;
    }
    std::int64_t ArchivedAt(const std::string& address) {
        app->FlushCatalogue();
        auto e = app->form().Catalogue()->Find(address);
        return e ? e->archived : 0;
    }

    test::TempDir t;
    std::string root = t / "ARC/";
    std::string site_ = root + "EXAMPLE.COM";
    const std::string home = "http://www.example.com/";
    const std::string story = "http://www.example.com/news/2004/story.html";
    SampleSite site;
    std::unique_ptr<WebVorlanApp> app;
    std::vector<std::string> statuses;
};

TEST_F(Reading, ALinkToAPageNeverArchivedShowsAPageOfOurOwn) {
    ASSERT_EQ(app->ArchiveOne("www.example.com/", 60000, nullptr), " Offline Document Saved.");
    const QUrl index = QUrl::fromLocalFile(QString::fromStdString(site_ + "/Index.html"));
    app->OpenOffline(site_ + "/Index.html");
    ASSERT_TRUE(Shows(index));
    EXPECT_EQ(app->window().txtURL(), home);
    EXPECT_EQ(Panel1(), OfflineNote(ArchivedAt(home)));

    NotArchivedPage& page = app->offline().notArchived();
    // a click of the reader's: a script's would leave the page out of Back
    auto follow = [&](const char* link) {
        const QVariantList at =
            RunJs(*app, QString("(r => [r.x + r.width / 2, r.y + r.height / 2])("
                                "document.querySelector('%1').getBoundingClientRect())")
                            .arg(link))
                .toList();
        if (at.size() != 2) return false;
        QWidget* surface = app->browser1().view()->focusProxy();
        const QPoint p(at[0].toInt(), at[1].toInt());
        QTest::mouseClick(surface, Qt::LeftButton, {}, p);
        return app->WaitFor([&] { return page.isVisible() && !app->form().Saving(); }, 30000);
    };
    ASSERT_TRUE(follow("h2 a"));
    EXPECT_EQ(page.address(), story);
    EXPECT_EQ(app->window().txtURL(), story);  // Enter archives it, Go opens it
    EXPECT_EQ(page.findChild<QLabel*>("lblNotArchived")->text().toStdString(), "Not archived yet");
    EXPECT_EQ(page.findChild<QLabel*>("lblNotArchivedAddress")->text().toStdString(), story);
    // over the whole browser, its actions on the screen
    EXPECT_EQ(page.geometry(), app->window().webBrowser1()->geometry());
    for (QWidget* w : {static_cast<QWidget*>(page.openOnlineButton()),
                       static_cast<QWidget*>(page.openAndArchiveButton())}) {
        EXPECT_TRUE(OnScreen(w)) << w->objectName().toStdString();
    }
    Shot("not-archived");
    // the browser's history is as it was: Back is the page that linked
    app->window().findChild<QPushButton*>("cmdBack")->click();
    EXPECT_TRUE(Shows(index)) << app->browser1().view()->url().toString().toStdString();
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(app->window().txtURL(), home);

    // open and archive: the page from the site, into the archive
    ASSERT_TRUE(follow("h2 a"));
    statuses.clear();
    page.openAndArchiveButton()->click();
    EXPECT_TRUE(app->WaitFor(
        [&] {
            return !statuses.empty() && statuses.back() == " Offline Document Saved." &&
                   !app->form().Saving();
        },
        60000));
    EXPECT_FALSE(page.isVisible());
    EXPECT_TRUE(Exists(site_ + "/NEWS/2004/STORY.html"));
    EXPECT_EQ(app->browser1().LocationURL(), story);

    // open online: the page from the site
    app->OpenOffline(site_ + "/Index.html");
    ASSERT_TRUE(Shows(index));
    ASSERT_TRUE(follow("h3 a"));
    const std::string match = "http://www.example.com/sports/football/2004/match.html";
    EXPECT_EQ(page.address(), match);
    page.openOnlineButton()->click();
    EXPECT_TRUE(Shows(QUrl(QString::fromStdString(match))));
    EXPECT_FALSE(page.isVisible());

    // no page of ours for what is not a missing page of the archive
    const std::string outside = "file://" + t / "elsewhere/a.html";
    const std::string there = "file://" + site_ + "/Index.html";
    for (const std::string& url : {outside, there, match, std::string("file://") + root})
        EXPECT_FALSE(app->offline().LoadFailed(url)) << url;
    EXPECT_FALSE(page.isVisible());

    // a folder whose index page was never archived, as a link names it
    app->browser1().view()->load(
        QUrl::fromLocalFile(QString::fromStdString(site_ + "/news/2004/")));
    EXPECT_TRUE(
        app->WaitFor([&] { return page.isVisible() && !app->browser1().IsLoading(); }, 30000));
    EXPECT_EQ(page.address(), "http://www.example.com/news/2004/");
}

TEST_F(Reading, TheSiteDownShowsTheCopyAndKeepsTheWebAddress) {
    ASSERT_EQ(app->ArchiveOne(story, 60000, nullptr), " Offline Document Saved.");
    const std::int64_t when = ArchivedAt(story);
    ASSERT_GT(when, 0);
    const QUrl copy = QUrl::fromLocalFile(QString::fromStdString(site_ + "/NEWS/2004/STORY.html"));

    // Read Offline of the page shown says which copy it is, and from when
    EXPECT_EQ(app->ReadOffline(), site_ + "/NEWS/2004/STORY.html");
    ASSERT_TRUE(Shows(copy));
    EXPECT_EQ(app->window().txtURL(), story);
    EXPECT_EQ(Panel1(), OfflineNote(when));
    EXPECT_TRUE(Panel1Whole());
    Shot("read-offline");

    site.Stop();
    std::vector<std::string> asked;  // every load the browser begins
    QObject::connect(app->browser1().page(), &QWebEnginePage::loadingChanged,
                     [&](const QWebEngineLoadingInfo& i) {
                         if (i.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                             asked.push_back(i.url().toString().toStdString());
                     });
    app->window().setTxtURL(story);
    app->form().txtURL_KeyPress(13);
    ASSERT_TRUE(app->WaitFor([&] { return Panel1() == SiteDownNote(when); }, 30000)) << Panel1();
    ASSERT_TRUE(Shows(copy));
    EXPECT_EQ(app->window().txtURL(), story);
    EXPECT_EQ(app->offline().ReloadOnline(), story);
    EXPECT_TRUE(Panel1Whole());
    EXPECT_NE(app->window().statusPanel(1)->toolTip().indexOf(QString::fromStdString(story)), -1);
    Shot("site-down");

    // a link's address shows while pointed at, then the note again
    QWebEnginePage* shown = app->browser1().page();
    emit shown->linkHovered("http://www.example.com/sports/");
    EXPECT_EQ(Panel1(), "http://www.example.com/sports/");
    emit shown->linkHovered("");
    EXPECT_EQ(Panel1(), SiteDownNote(when));

    // F5 tries the site again, and falls back again
    asked.clear();
    app->window().findChild<QShortcut*>("keyReload")->activated();
    ASSERT_TRUE(app->WaitFor(
        [&] { return std::find(asked.begin(), asked.end(), story) != asked.end(); }, 30000));
    EXPECT_TRUE(app->WaitFor([&] { return Panel1() == SiteDownNote(when); }, 30000)) << Panel1();
    EXPECT_TRUE(Shows(copy));
    EXPECT_EQ(app->window().txtURL(), story);
}

// Offline copies as the rewriter leaves them, titled "Page 001"..., the
// first archived first.
void PutCopies(const std::string& siteFolder, int count) {
    for (int n = 1; n <= count; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", n);
        const std::string path = siteFolder + "/P" + name + ".html";
        test::PutFile(path,
                      std::string("<html>\r\n<!-- saved from url=(1) -->\r\n<head><title>Page ") +
                          name + "</title></head><body><p>harbour news " + name +
                          "</p></body></html>\r\n");
        const utimbuf times{1700000000 + n * 60, 1700000000 + n * 60};
        ::utime(path.c_str(), &times);
    }
}

TEST_F(Reading, ArchivedPagesCountsShowsMoreSortsAndFitsTheScreen) {
    {
        auto empty = app->ArchivedPages();
        ASSERT_TRUE(empty);
        empty->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(empty.get()));
        EXPECT_TRUE(empty->emptyNote()->isVisible());
        EXPECT_NE(empty->emptyNote()->text().indexOf("press Enter"), -1);
        EXPECT_TRUE(OnScreen(empty.get()));
        EXPECT_TRUE(OnScreen(empty->closeButton()));
        Shot("archived-pages-empty");
    }

    PutCopies(site_, 121);
    app->form().Catalogue()->Reindex();
    auto d = app->ArchivedPages();
    ASSERT_TRUE(d);
    std::vector<std::string> opened;
    d->onOpen = [&](const std::string& path) { opened.push_back(path); };
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    EXPECT_FALSE(d->emptyNote()->isVisible());
    EXPECT_TRUE(OnScreen(d.get()));
    EXPECT_TRUE(OnScreen(d->closeButton()));
    EXPECT_TRUE(OnScreen(d->showMoreButton()));
    QTreeWidget* list = d->pages();
    auto rows = [&] {
        int n = 0;
        for (int k = 0; k < list->topLevelItemCount(); ++k)
            n += std::max(1, list->topLevelItem(k)->childCount());
        return n;
    };
    auto firstTitle = [&] {
        QTreeWidgetItem* top = list->topLevelItem(0);
        return (top->childCount() ? top->child(0) : top)->text(0).toStdString();
    };
    auto count = [&] { return d->countLabel()->text().toStdString(); };

    // the list, 50 at a time
    struct Step {
        const char* count;
        int rows;
        bool more;
    } steps[] = {{"50 of 121", 50, true}, {"100 of 121", 100, true}, {"121 pages", 121, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.count);
        EXPECT_EQ(count(), s.count);
        EXPECT_EQ(rows(), s.rows);
        EXPECT_EQ(d->showMoreButton()->isVisible(), s.more);
        if (s.more) QTest::mouseClick(d->showMoreButton(), Qt::LeftButton);
    }
    EXPECT_EQ(firstTitle(), "Page 121");  // newest first

    // Enter in the search box runs the search and keeps the dialog
    d->searchBox()->setFocus();
    QTest::keyClicks(d->searchBox(), "harbour");
    QTest::keyClick(d->searchBox(), Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->result(), 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(count(), "50 of 121");
    EXPECT_EQ(rows(), 50);
    Shot("archived-pages");

    // a click on a column sorts every hit, not only those shown
    QHeaderView* header = list->header();
    auto clickColumn = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 8, header->height() / 2));
    };
    clickColumn(0);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    const bool firstAscending = header->sortIndicatorOrder() == Qt::AscendingOrder;
    EXPECT_EQ(firstTitle(), firstAscending ? "Page 001" : "Page 121");
    clickColumn(0);
    EXPECT_EQ(firstTitle(), firstAscending ? "Page 121" : "Page 001");
    EXPECT_EQ(count(), "50 of 121");
    clickColumn(1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    const bool oldestFirst = header->sortIndicatorOrder() == Qt::AscendingOrder;
    EXPECT_EQ(firstTitle(), oldestFirst ? "Page 001" : "Page 121");
    QTest::mouseClick(d->showMoreButton(), Qt::LeftButton);
    EXPECT_EQ(count(), "100 of 121");
    EXPECT_EQ(firstTitle(), oldestFirst ? "Page 001" : "Page 121");  // the order stays

    // a filter's Enter neither closes nor opens either
    d->searchBox()->clear();
    d->filterBox()->setFocus();
    QTest::keyClicks(d->filterBox(), "page 12");
    QTest::keyClick(d->filterBox(), Qt::Key_Enter);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(count(), "2 pages");  // Page 120, Page 121

    // Enter on a row opens it
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/EXAMPLE.COM/P12"), std::string::npos) << opened[0];
}

// More hits than a search counts at first: the count says so, and showing
// them all counts them all.
TEST(ArchivedPagesCount, MoreHitsThanCountedAtFirst) {
    test::TempDir t;
    const std::string root = t / "ARC/";
    fs::create_directories(root + "SITE.TEST");
    ArchiveCatalogue catalogue(root);
    const int pages = ArchivedPagesDialog::kHitsCounted + 1;
    for (int n = 0; n < pages; ++n) {
        const std::string name = "P" + std::to_string(n) + ".html";
        catalogue.Record({"http://site.test/" + name, "Page " + std::to_string(n), "SITE.TEST",
                          "SITE.TEST/" + name, n, 100},
                         "<html><head><title>Page " + std::to_string(n) +
                             "</title></head><body>harbour</body></html>");
    }
    ArchivedPagesDialog d(nullptr, catalogue);
    d.searchBox()->setText("harbour");
    EXPECT_EQ(d.countLabel()->text().toStdString(), "50 of 1000 or more");
    for (int shown = 50; shown < ArchivedPagesDialog::kHitsCounted; shown += 50) d.ShowMore();
    EXPECT_EQ(d.countLabel()->text().toStdString(), "1000 of 1000 or more");
    EXPECT_FALSE(d.showMoreButton()->isHidden());
    d.ShowMore();
    EXPECT_EQ(d.countLabel()->text().toStdString(), "1001 pages");
    EXPECT_EQ(d.pages()->topLevelItemCount(), pages);
    EXPECT_TRUE(d.showMoreButton()->isHidden());
}

TEST_F(Reading, TheAddressBoxSuggestsPagesVisitedAndArchived) {
    for (const std::string& url : {std::string("www.example.com/"), story})
        ASSERT_EQ(app->ArchiveOne(url, 60000, nullptr), " Offline Document Saved.") << url;
    PutCopies(site_, 3);  // archived, never visited in this run
    app->form().Catalogue()->Reindex();
    AddressCompleter& c = app->completer();
    const std::string bridge = "City council approves the new harbour bridge";
    struct Case {
        const char* typed;
        std::vector<std::string> first;  // the first suggestions' addresses, in order
    } cases[] = {
        {"www.example.com/news", {story}},
        {"http://www.example.com/n", {story}},
        {"EXAMPLE.COM/", {home}},     // the shortest of those it begins
        {"news/2004", {story}},       // an address that holds the text
        {"harbour bridge", {story}},  // a title
        // titles alike: the newest first
        {"page 00",
         {"http://example.com/p003", "http://example.com/p002", "http://example.com/p001"}},
        {"p", {}},  // too short to ask for
        {"no such page", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        const std::vector<Suggestion> got = c.Suggest(k.typed);
        ASSERT_GE(got.size(), k.first.size());
        if (k.first.empty()) {
            EXPECT_TRUE(got.empty());
        }
        for (std::size_t i = 0; i < k.first.size(); ++i) EXPECT_EQ(got[i].address, k.first[i]);
        EXPECT_LE(got.size(), AddressCompleter::kShown);
    }
    EXPECT_EQ(c.Suggest("harbour bridge").at(0).title, bridge);
    // both the visit and the catalogue know the front page: it comes once
    const std::vector<Suggestion> front = c.Suggest("www.example.com/");
    EXPECT_EQ(std::count_if(front.begin(), front.end(),
                            [&](const Suggestion& s) { return s.address == home; }),
              1);

    // pages archived meanwhile (another instance's) come once the box is entered again
    PutCopies(site_, 4);
    app->form().Catalogue()->Reindex();
    QFocusEvent entered(QEvent::FocusIn);
    QCoreApplication::sendEvent(app->window().addressBox(), &entered);
    ASSERT_FALSE(c.Suggest("page 004").empty());
    EXPECT_EQ(c.Suggest("page 004")[0].address, "http://example.com/p004");

    // typed, chosen with the keys, and opened once, as Enter opens it
    app->window().activateWindow();
    QLineEdit* box = app->window().addressBox();
    box->setFocus();
    box->clear();
    ASSERT_TRUE(app->WaitFor([&] { return box->hasFocus(); }, 5000));
    QTest::keyClicks(box, "harbour");
    QAbstractItemView* popup = c.completer()->popup();
    ASSERT_TRUE(app->WaitFor([&] { return popup->isVisible(); }, 5000));
    EXPECT_EQ(popup->model()->rowCount(), 1);
    EXPECT_EQ(popup->model()->index(0, 0).data().toString().toStdString(),
              bridge + "  \u2014  " + story);
    Shot("address-suggestions");
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(box->text().toStdString(), story);
    const int loads = app->browser1().loadsStarted();
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(app->form().ArchiveArmed);
    EXPECT_TRUE(Shows(QUrl(QString::fromStdString(story))));
    EXPECT_EQ(app->browser1().loadsStarted(), loads + 1);
    // and the page takes the keys, as after Enter in the box (the window's
    // own focus: the offscreen screen leaves no window active after a popup)
    QWidget* view = app->window().webBrowser1();
    EXPECT_TRUE(
        app->WaitFor([&] { return view->isAncestorOf(app->window().focusWidget()); }, 10000));
}

}  // namespace
}  // namespace vorlan

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    for (int i = 1; i < argc; ++i)
        if (int w = 0, h = 0; std::sscanf(argv[i], "--screen=%dx%d", &w, &h) == 2)
            vorlan::screenSize = QSize(w, h);
    vorlan::test::OwnFolders();
    static vorlan::test::TempDir config;
    const bool display = std::getenv("VORLAN_SHOTS") && *std::getenv("VORLAN_SHOTS");
    if (!display) {
        // one screen of the size asked for
        const std::string file = config / "screens.json";
        vorlan::test::PutFile(file,
                              "{\"screens\": [{\"name\": \"S\", \"x\": 0, \"y\": 0, \"width\": " +
                                  std::to_string(vorlan::screenSize.width()) +
                                  ", \"height\": " + std::to_string(vorlan::screenSize.height()) +
                                  ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + file));
    }
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false");
    vorlan::PrepareEngineEnvironment("http://127.0.0.1:1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
