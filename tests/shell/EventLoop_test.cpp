// A save on the real engine runs in the event loop alone: no handler of the
// road runs the loop inside itself. The program's application object counts
// every event that only an event loop delivers (a timer, a queued call, a
// socket's notice) that arrives while another event is being handled:
// events handled inside a handler mean a loop ran inside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <optional>

#include "platform/files/Module1.h"
#include "shell/qt/App.h"
#include "shell/qt/HeadlessBrowser.h"
#include "tests/support/EngineTests.h"
#include "tests/support/SampleSite.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

class ProbedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    static ProbedApplication& Instance() { return *static_cast<ProbedApplication*>(qApp); }

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type t = event->type();
        const bool fromALoop = t == QEvent::Timer || t == QEvent::MetaCall ||
                               t == QEvent::SockAct || t == QEvent::ZeroTimerEvent;
        if (fromALoop && depth_ > 0) ++nestedDeliveries;
        if (fromALoop) ++deliveries;
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        return handled;
    }
    void Reset() { nestedDeliveries = deliveries = 0; }

    int nestedDeliveries = 0, deliveries = 0;

  private:
    int depth_ = 0;
};

ProbedApplication& Probe() {
    return ProbedApplication::Instance();
}

// The probe itself: a handler that runs the loop is seen.
TEST(EventLoop, TheProbeSeesALoopRunInsideAHandler) {
    Probe().Reset();
    bool inner = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { inner = true; });
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    });
    QEventLoop outer;
    QTimer::singleShot(50, &outer, &QEventLoop::quit);
    outer.exec();
    EXPECT_TRUE(inner);
    EXPECT_GT(Probe().nestedDeliveries, 0);
}

class Road : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GT(site.port(), 0) << "sample site server did not start";
        options.home = "www.example.com/";
        options.archiveRoot = t / "ARC/";
        options.proxy = "http://127.0.0.1:" + std::to_string(site.port());
        options.registryStore = t / "cfg/registry.sqlite3";
        options.cachePath = t / "cache/urlcache.sqlite3";
        options.unattended = true;
        options.offTheRecord = true;
    }
    void TearDown() override { SetYieldHook(nullptr); }

    test::TempDir t;
    SampleSite site;
    AppOptions options;
};

// The window's road: Enter, the page's notifications, the save, the rewrite.
// The control: the hook the window once installed at the design's yields
// runs the loop inside the road's steps, and is seen.
TEST_F(Road, TheWindowsSaveRunsNoLoopInsideItsSteps) {
    for (const bool yieldHook : {false, true}) {
        SCOPED_TRACE(yieldHook ? "with a yield hook that runs the loop" : "as the window runs");
        WebVorlanApp app(options);
        app.Start();
        if (yieldHook) SetYieldHook([] { QCoreApplication::processEvents(); });
        std::filesystem::remove_all(t / "ARC/EXAMPLE.COM");
        Probe().Reset();
        bool message = false;
        EXPECT_EQ(app.ArchiveOne("http://www.example.com/news/2004/story.html", 60000, &message),
                  " Offline Document Saved.");
        EXPECT_GT(Probe().deliveries, 0);
        if (yieldHook)
            EXPECT_GT(Probe().nestedDeliveries, 0);
        else
            EXPECT_EQ(Probe().nestedDeliveries, 0);
        SetYieldHook(nullptr);
    }
}

// The headless road: the engine page alone, driven by the archiver, with
// the status texts in the order the window shows them.
TEST_F(Road, AHeadlessSaveRunsNoLoopInsideItsSteps) {
    HeadlessBrowser browser(options);
    std::vector<std::string> statuses;
    browser.onStatus = [&](const std::string& s) {
        if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
    };
    Probe().Reset();
    std::optional<SaveOutcome> outcome;
    QEventLoop loop;
    browser.Archive("http://www.example.com/news/2004/story.html", true,
                    [&](const std::optional<SaveOutcome>& o) {
                        outcome = o;
                        loop.quit();
                    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, SaveOutcome::Kind::kSaved) << outcome->reason;
    EXPECT_GT(Probe().deliveries, 0);
    EXPECT_EQ(Probe().nestedDeliveries, 0);
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            " Gettting document via HTTP ", " Document ready.", " Saving.",
                            " Online Document Saved.", " Offline Document Saved."}));
}

}  // namespace
}  // namespace vorlan

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vorlan::test::OwnFolders();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false");
    vorlan::PrepareEngineEnvironment("http://127.0.0.1:1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    vorlan::ProbedApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
