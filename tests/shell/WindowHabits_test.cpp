// The window as a reader's hands expect it, on the real engine (offscreen)
// on a screen of the size the program is started with (--screen=800x600):
// the page takes the keys after a load, the find bar, the menus' keys, every
// window inside the screen, and the status bar saying why a page failed.
#include "shell/qt/WindowHabits.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <QWebEngineView>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include "shell/qt/App.h"
#include "shell/qt/Dialogs.h"
#include "shell/qt/FindBar.h"
#include "shell/qt/ScreenFit.h"
#include "tests/support/EngineTests.h"
#include "tests/support/HostileServer.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using test::HostileServer;
using test::RunJs;

QSize g_screen(800, 600);  // as the program was started

const std::string kLong = "<html><head><title>A long page</title></head><body>" + [] {
    std::string body;
    for (int i = 1; i <= 7; ++i)
        body += "<p style='margin-bottom:400px'>Paragraph " + std::to_string(i) +
                " of the apple harvest.</p>";
    return body;
}() + "</body></html>";

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    ::close(fd);
    return bound ? ntohs(a.sin_port) : 1;  // 1: nothing listens there either
}

class Habits : public ::testing::Test {
  protected:
    void SetUp() override {
        server.On("www.example.com/",
                  HostileServer::Page(200,
                                      "<html><head><title>The front page</title></head>"
                                      "<body><h1>Front page</h1></body></html>"));
        server.On("www.example.com/long.html", HostileServer::Page(200, kLong));
        server.On("www.example.com/missing.html",
                  HostileServer::Page(404, "<html><body>Not here.</body></html>"));
        ASSERT_GT(server.port(), 0);
    }
    void Start(int proxyPort) {
        AppOptions o;
        o.home = "www.example.com/";
        o.archiveRoot = t / "ARC/";
        o.proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
        o.registryStore = t / "cfg/registry.sqlite3";
        o.cachePath = t / "cache/urlcache.sqlite3";
        o.unattended = true;
        o.offTheRecord = true;
        app = std::make_unique<WebVorlanApp>(o);
        app->window().onStatus = [this](const std::string& s) { statuses.push_back(s); };
        app->Start();
        MainWindow& w = app->window();
        w.activateWindow();
        ASSERT_TRUE(app->WaitFor([&] { return w.isActiveWindow(); }, 5000));
        app->WaitFor([&] { return !app->browser1().IsLoading(); }, 30000);
    }
    void TearDown() override { app.reset(); }
    // Types the address into the box and presses Enter, as a reader does,
    // and waits for the page and its save run to end.
    void Open(const std::string& address) {
        MainWindow& w = app->window();
        const int started = app->browser1().loadsStarted();
        w.addressBox()->setFocus();
        w.addressBox()->selectAll();
        QTest::keyClicks(w.addressBox(), QString::fromStdString(address));
        QTest::keyClick(w.addressBox(), Qt::Key_Return);
        app->WaitFor(
            [&] {
                return app->browser1().loadsStarted() > started && !app->browser1().IsLoading() &&
                       !app->form().Saving();
            },
            30000);
    }
    QString Reason() { return app->window().habits()->reason(); }
    QRect Available() { return app->window().screen()->availableGeometry(); }

    test::TempDir t;
    HostileServer server;
    std::unique_ptr<WebVorlanApp> app;
    std::vector<std::string> statuses;
};

TEST_F(Habits, TheWindowAndEveryDialogFitTheScreen) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), g_screen);
    Start(server.port());
    MainWindow& w = app->window();
    const QRect available = Available();
    EXPECT_TRUE(available.contains(w.frameGeometry()))
        << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    // a screen with room keeps the window's design size
    const QSize design(w.TwipsToPixels(14880), w.TwipsToPixels(7650));
    if (available.width() >= design.width() + 40 && available.height() >= design.height() + 40)
        EXPECT_EQ(w.size(), design);
    else
        EXPECT_LT(w.width(), design.width());
    // the toolbar's controls inside the window, placed by their rules
    for (const char* name : {"lblStatus", "ProgressBar1", "WebBrowser2", "txtURL", "cmdSave",
                             "cmdBack", "cmdRefresh"}) {
        auto* c = w.findChild<QWidget*>(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_TRUE(w.rect().contains(QRect(c->mapTo(&w, QPoint(0, 0)), c->size()))) << name;
    }
    const int outer = w.PixelsToTwips(w.frameGeometry().width());
    EXPECT_EQ(w.layoutTwips().cmdSave.left, outer - 1200);
    EXPECT_EQ(w.layoutTwips().txtURL.left, outer - 9460);

    // every dialog, as it is shown; the archive's list needs a page in it
    ASSERT_EQ(app->ArchiveOne("http://www.example.com/long.html", 60000, nullptr),
              " Offline Document Saved.");
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<FiltersDialog>(&w, &TwipsOn));
    dialogs.push_back(std::make_unique<AboutBox>(&w, &TwipsOn));
    dialogs.push_back(app->Settings());
    dialogs.push_back(app->ArchivedPages());
    for (auto& d : dialogs) {
        ASSERT_NE(d, nullptr);
        d->show();
        QCoreApplication::processEvents();
        SCOPED_TRACE(d->metaObject()->className());
        EXPECT_TRUE(available.contains(d->frameGeometry()))
            << d->frameGeometry().x() << "," << d->frameGeometry().y() << " "
            << d->frameGeometry().width() << "x" << d->frameGeometry().height();
        for (QPushButton* b : d->findChildren<QPushButton*>())
            EXPECT_TRUE(available.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                << b->text().toStdString();
        d->hide();
    }
    // the Filters box: its caption whole, its design size kept where it fits
    auto* filters = static_cast<FiltersDialog*>(dialogs[0].get());
    QCheckBox* check = filters->check1();
    EXPECT_EQ(check->text().toStdString(), "Remove Scripts");
    EXPECT_GE(check->width(), check->sizeHint().width());
    EXPECT_LE(check->x() + check->sizeHint().width(), filters->width());
    EXPECT_GE(filters->width(), TwipsOn(filters, 2025));
    EXPECT_GE(filters->height(), TwipsOn(filters, 780));
}

TEST(ScreenFit, AFrameIsMadeToFitTheAvailableArea) {
    const QRect screen(0, 0, 800, 600);
    struct Case {
        const char* name;
        QRect frame, fitted;
    } cases[] = {
        {"inside: stays", {10, 20, 300, 200}, {10, 20, 300, 200}},
        {"too wide and tall", {0, 0, 992, 640}, {0, 0, 800, 600}},
        {"off the right edge", {700, 0, 300, 200}, {500, 0, 300, 200}},
        {"off the top left", {-50, -30, 300, 200}, {0, 0, 300, 200}},
        {"too wide, placed right", {400, 100, 900, 300}, {0, 100, 800, 300}},
    };
    for (const Case& c : cases) EXPECT_EQ(FittedFrame(c.frame, screen), c.fitted) << c.name;
    // an area beside the first screen's, and one with a panel at its top
    EXPECT_EQ(FittedFrame({0, 0, 300, 200}, {800, 0, 1920, 1080}), QRect(800, 0, 300, 200));
    EXPECT_EQ(FittedFrame({0, 0, 992, 640}, {0, 32, 800, 568}), QRect(0, 32, 800, 568));
}

TEST_F(Habits, AfterALoadFromTheAddressBoxThePageTakesTheKeys) {
    Start(server.port());
    MainWindow& w = app->window();
    QWebEngineView* view = w.webBrowser1();
    Open("www.example.com/long.html");
    ASSERT_EQ(statuses.empty() ? "" : statuses.back(), " Offline Document Saved.");
    ASSERT_TRUE(
        app->WaitFor([&] { return view->isAncestorOf(QApplication::focusWidget()); }, 10000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "no focus");
    EXPECT_EQ(RunJs(*app, "window.scrollY").toInt(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_TRUE(app->WaitFor([&] { return RunJs(*app, "window.scrollY").toInt() > 0; }, 10000));

    // Esc in the address box puts back the page's address
    const QString shown = w.addressBox()->text();
    EXPECT_EQ(shown.toStdString(), "http://www.example.com/long.html");
    w.addressBox()->setFocus();
    QTest::keyClicks(w.addressBox(), "half typed");
    EXPECT_NE(w.addressBox()->text(), shown);
    QTest::keyClick(w.addressBox(), Qt::Key_Escape);
    EXPECT_EQ(w.addressBox()->text(), shown);
    EXPECT_TRUE(w.addressBox()->hasFocus());

    // a load that fails leaves the keys in the box, to mend the address
    Open("www.example.com/missing.html");
    EXPECT_TRUE(w.addressBox()->hasFocus());
}

TEST_F(Habits, TheFindBarCountsAndStepsThroughTheMatches) {
    Start(server.port());
    MainWindow& w = app->window();
    Open("www.example.com/long.html");
    FindBar* bar = w.habits()->findBar();
    EXPECT_FALSE(bar->isVisible());
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->textBox()->hasFocus());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no dialog in the way
    // over the page, inside the window
    EXPECT_TRUE(w.webBrowser1()->geometry().contains(bar->geometry()));

    auto counted = [&](const char* want) {
        return app->WaitFor([&] { return bar->countText() == want; }, 10000);
    };
    QTest::keyClicks(bar->textBox(), "apple");
    EXPECT_TRUE(counted("1 of 7")) << bar->countText().toStdString();
    struct Step {
        QWidget* to;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* count;
    } steps[] = {
        {bar->textBox(), Qt::Key_Return, Qt::NoModifier, "2 of 7"},
        {&w, Qt::Key_F3, Qt::NoModifier, "3 of 7"},
        {&w, Qt::Key_F3, Qt::ShiftModifier, "2 of 7"},
        {bar->textBox(), Qt::Key_Return, Qt::ShiftModifier, "1 of 7"},
        {&w, Qt::Key_F3, Qt::ShiftModifier, "7 of 7"},  // round to the last
        {&w, Qt::Key_F3, Qt::NoModifier, "1 of 7"},
    };
    for (const Step& s : steps) {
        QTest::keyClick(s.to, s.key, s.mods);
        EXPECT_TRUE(counted(s.count)) << s.count << ": " << bar->countText().toStdString();
    }
    // the page is scrolled to the match shown: the last, far down, then the first
    auto scrolled = [&](auto far) {
        return app->WaitFor([&] { return far(RunJs(*app, "window.scrollY").toInt()); }, 10000);
    };
    QTest::keyClick(&w, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_TRUE(counted("7 of 7"));
    EXPECT_TRUE(scrolled([](int y) { return y > 2000; }));
    QTest::keyClick(&w, Qt::Key_F3);
    EXPECT_TRUE(counted("1 of 7"));
    EXPECT_TRUE(scrolled([](int y) { return y < 400; }));

    bar->textBox()->selectAll();
    QTest::keyClicks(bar->textBox(), "pear");
    EXPECT_TRUE(counted("No matches")) << bar->countText().toStdString();

    QTest::keyClick(bar->textBox(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(w.webBrowser1()->isAncestorOf(QApplication::focusWidget()));
    // opened again: the last text, selected, found again
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->textBox()->selectedText().toStdString(), "pear");
    EXPECT_TRUE(counted("No matches"));
    bar->textBox()->setText("apple");
    QTest::keyClick(&w, Qt::Key_F3);
    EXPECT_TRUE(counted("1 of 7")) << bar->countText().toStdString();
    QTest::keyClick(&w, Qt::Key_F3);
    EXPECT_TRUE(counted("2 of 7")) << bar->countText().toStdString();
    // Ctrl+F with the bar open keeps the match shown
    const int answered = bar->answers();
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(bar->textBox()->selectedText().toStdString(), "apple");
    EXPECT_EQ(bar->answers(), answered);
    EXPECT_EQ(bar->countText().toStdString(), "2 of 7");

    // another page: its own matches
    Open("www.example.com/");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(counted("No matches")) << bar->countText().toStdString();
}

TEST_F(Habits, TheMenusAnswerTheKeyboardAndQuitCloses) {
    Start(server.port());
    MainWindow& w = app->window();
    QMenuBar* bar = w.menuBar();
    // the captions as they were, each with a letter of its own at its level
    std::vector<QList<QAction*>> levels{bar->actions()};
    for (QAction* a : bar->actions())
        if (a->menu()) levels.push_back(a->menu()->actions());
    for (const auto& level : levels) {
        std::set<QChar> letters;
        for (QAction* a : level) {
            if (a->isSeparator()) continue;
            const QString text = a->text().section('\t', 0, 0);
            const qsizetype at = text.indexOf('&');
            ASSERT_GE(at, 0) << text.toStdString();
            EXPECT_TRUE(letters.insert(text.at(at + 1).toLower()).second) << text.toStdString();
        }
    }
    auto caption = [&](const char* name) {
        return w.findChild<QAction*>(name)->text().remove('&').toStdString();
    };
    EXPECT_EQ(w.findChild<QMenu*>("mnuPreferences")->title().remove('&').toStdString(),
              "Preferences");
    EXPECT_EQ(caption("mnuFilters"), "Filters");
    EXPECT_EQ(caption("mnuAbout"), "About");
    EXPECT_EQ(caption("mnuQuit"), "Quit\tCtrl+Q");

    auto opened = [&](const char* menu) {
        const bool shown = app->WaitFor(
            [&] {
                QWidget* p = QApplication::activePopupWidget();
                return p && p->objectName() == menu;
            },
            5000);
        if (QWidget* p = QApplication::activePopupWidget()) p->close();
        app->WaitFor([] { return !QApplication::activePopupWidget(); }, 5000);
        return shown;
    };
    QTest::keyClick(&w, Qt::Key_F10);
    EXPECT_TRUE(opened("mnuPreferences"));
    QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(opened("mnuArchive"));
    QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(opened("mnuPreferences"));

    // Quit, from the menu, ends the window
    ASSERT_TRUE(w.isVisible());
    w.findChild<QAction*>("mnuQuit")->trigger();
    EXPECT_TRUE(app->WaitFor([&] { return !w.isVisible(); }, 5000));
}

TEST_F(Habits, AFailedPageSaysWhyBesideTheStatusTexts) {
    Start(server.port());
    MainWindow& w = app->window();
    EXPECT_EQ(Reason().toStdString(), "");
    struct Case {
        std::string typed, reason, status;
    } cases[] = {
        {"www.example.com/missing.html", "Not loaded: the server answered 404",
         " Online Document NOT Saved."},
        {"www.example.com/long.html", "", " Offline Document Saved."},
        {"hello world", "\u201Chello world\u201D is no web address", " "},
        {"http://", "\u201Chttp://\u201D is no web address", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QUrl before = w.webBrowser1()->url();
        statuses.clear();
        if (c.reason.find("no web address") == std::string::npos) {
            Open(c.typed);
        } else {
            w.addressBox()->setFocus();
            w.addressBox()->selectAll();
            QTest::keyClicks(w.addressBox(), QString::fromStdString(c.typed));
            const int started = app->browser1().loadsStarted();
            QTest::keyClick(w.addressBox(), Qt::Key_Return);
            // nothing asked of the engine: no page is shown in place of the
            // one before, and the box keeps the text
            EXPECT_FALSE(app->browser1().IsLoading());
            QCoreApplication::processEvents();
            EXPECT_EQ(app->browser1().loadsStarted(), started);
            EXPECT_EQ(w.webBrowser1()->url(), before);
            EXPECT_EQ(w.addressBox()->text().toStdString(), c.typed);
            EXPECT_EQ(w.addressBox()->selectedText().toStdString(), c.typed);
        }
        EXPECT_EQ(Reason().toStdString(), c.reason);
        EXPECT_EQ(w.findChild<QLabel*>("StatusReason")->isVisible(), !c.reason.empty());
        // the status line's own texts as they always were
        EXPECT_EQ(statuses.empty() ? "" : statuses.back(), c.status);
        EXPECT_EQ(w.lblStatus(), c.status);
    }
    EXPECT_EQ(WindowHabits::NoAddressNote("www.example.com/"), "");
    EXPECT_EQ(WindowHabits::NoAddressNote("  "), "Type a web address first");
}

TEST_F(Habits, AProxyThatRefusesIsNamed) {
    Start(ClosedPort());
    Open("www.example.com/long.html");
    EXPECT_EQ(Reason().toStdString(), "Not loaded: the proxy refused the connection");
    EXPECT_EQ(statuses.empty() ? "" : statuses.back(), " Online Document NOT Saved.");
}

}  // namespace
}  // namespace vorlan

// --screen=WIDTHxHEIGHT: the one screen the offscreen platform shows.
int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        int width = 0, height = 0;
        if (std::sscanf(argv[i], "--screen=%dx%d", &width, &height) == 2)
            vorlan::g_screen = QSize(width, height);
        else
            args.push_back(argv[i]);
    }
    static vorlan::test::TempDir config;
    const std::string file = config / "screens.json";
    std::ofstream(file) << "{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": "
                        << vorlan::g_screen.width() << ", \"height\": " << vorlan::g_screen.height()
                        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return vorlan::test::RunEngineTests(
        count, args.data(), QByteArray("offscreen:configfile=") + QByteArray::fromStdString(file));
}
