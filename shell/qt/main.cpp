// webvorlan-browser: the archiving browser, its window and its runs on the
// engine without one; webvorlan starts it for them.
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "rewriter/cVORLAN.h"
#include "shell/qt/App.h"
#include "shell/qt/ArchiveTools.h"
#include "shell/qt/CrawlRun.h"
#include "shell/qt/CrawlWorker.h"
#include "shell/qt/HeadlessRun.h"
#include "shell/qt/Options.h"

namespace {

int CopyTree(const std::vector<std::string>& folders) {
    try {
        vorlan::cVORLAN r;
        r.LinkSkipped = vorlan::TellSkipped;
        r.FolderParseNCopy(folders[0], folders[1], folders[2], folders[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webvorlan: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The window, an --archive run and a crawl's worker: the engine's own; the
// last two without a widget.
int RunEngine(const vorlan::ProgramOptions& o, vorlan::AppOptions options, int argc, char** argv) {
    const bool window = o.mode == vorlan::RunMode::Window;
    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (window && noDisplay && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs(
            "No display to open the window on. Try ./vorlan demo, or webvorlan --archive "
            "URL...\n",
            stderr);
        return 2;
    }
    if (!window) qputenv("QT_QPA_PLATFORM", "offscreen");
    vorlan::PrepareEngineEnvironment(vorlan::ResolveSettings(options).proxy);
    if (!o.verbose)  // the engine's own start-up and console lines
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --log-level=3");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!window) {
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName("webvorlan");
        if (o.mode == vorlan::RunMode::Worker)
            return vorlan::RunCrawlWorker(options,
                                          {o.refresh, vorlan::ResolveSettings(options).proxy});
        return vorlan::RunHeadless(options, {o.addresses, o.verbose});
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("webvorlan");
    options.unattended = qgetenv("QT_QPA_PLATFORM") == "offscreen";
    vorlan::WebVorlanApp program(options);
    program.Start();
    return app.exec();
}

// A reason the window does not open, in a box too, for a reader who
// started it from the desktop and sees no terminal.
void ShowOnDisplay(const std::string& why, int argc, char** argv) {
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display || qgetenv("QT_QPA_PLATFORM") == "offscreen") return;
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, "Web Vorlan", QString::fromStdString(why));
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "webvorlan: %s\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const vorlan::ParsedOptions parsed = vorlan::ParseCommandLine(argc, argv);
    const vorlan::ProgramOptions& o = parsed.options;
    if (const std::optional<int> status = vorlan::StartRun(parsed, VORLAN_VERSION)) return *status;
    const vorlan::AppOptions options = vorlan::AppOptionsOf(o);
    using vorlan::RunMode;
    const bool engine = o.mode == RunMode::Window || o.mode == RunMode::Archive ||
                        o.mode == RunMode::Crawl || o.mode == RunMode::Worker;
    // refused, not run without it: the pages would go out by another road
    if (engine)
        if (const std::string why = vorlan::StoredProxyRefusal(o, options); !why.empty()) {
            if (o.mode == RunMode::Window) ShowOnDisplay(why, argc, argv);
            return Refuse(why);
        }
    switch (o.mode) {
        case RunMode::CopyTree:
            return CopyTree(o.folders);
        case RunMode::Search:
        case RunMode::Export:
        case RunMode::Reindex:
            return vorlan::RunArchiveTool(o, options);
        case RunMode::Crawl:
            // run here too when this executable is started for it
            return vorlan::RunCrawlCommand(o, options, vorlan::ProgramBeside("webvorlan-browser"),
                                           argc, argv);
        case RunMode::Window:
        case RunMode::Archive:
        case RunMode::Worker:
            return RunEngine(o, options, argc, argv);
    }
    return 2;
}
