// What the tests on the real engine share: the program's environment for an
// offscreen engine, and a page's JavaScript run to its answer.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>

#include "shell/qt/App.h"
#include "tests/support/TempDir.h"

namespace vorlan::test {

inline QVariant RunJs(WebVorlanApp& app, const QString& js) {
    QVariant result;
    bool done = false;
    app.browser1().view()->page()->runJavaScript(js, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    app.WaitFor([&] { return done; }, 10000);
    return result;
}

// A home and runtime folder of the process's own, removed at exit: the test
// programs run side by side, each engine with its own files.
inline void OwnFolders() {
    static TempDir own;
    for (const char* d : {"home", "runtime"}) std::filesystem::create_directories(own / d);
    std::filesystem::permissions(own / "runtime", std::filesystem::perms::owner_all);
    qputenv("HOME", QByteArray::fromStdString(own / "home"));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(own / "runtime"));
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) qunsetenv(v);
}

// The body of a test program's main; platform: the offscreen one, or it
// with its options ("offscreen:configfile=screens.json").
inline int RunEngineTests(int argc, char** argv, const QByteArray& platform = "offscreen") {
    ::testing::InitGoogleTest(&argc, argv);
    // the build lists the tests to run each on its own: no engine for that
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    OwnFolders();
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false");
    PrepareEngineEnvironment("http://127.0.0.1:1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace vorlan::test
