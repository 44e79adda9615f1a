// A program the window starts gets the environment the user started the
// window with, not the window's own temporary folder (removed when the
// window ends), runtime folder or engine flags. Its own process: the
// program's start-up changes the environment before the engine starts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "shell/qt/App.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

test::TempDir* dir = nullptr;

std::map<std::string, std::string> Parse(const std::string& env) {
    std::map<std::string, std::string> out;
    std::istringstream in(env);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

TEST(OpenArchiveFolder, TheFileManagerGetsTheUsersOwnEnvironment) {
    const test::TempDir& t = *dir;
    // the start-up moved these for the window itself
    ASSERT_NE(std::getenv("TMPDIR"), t / "usertmp");
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    ASSERT_NE(std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"), nullptr);

    AppOptions o;
    o.archiveRoot = t / "ARC/";
    o.registryStore = t / "cfg/registry.sqlite3";
    o.cachePath = t / "cache/urlcache.sqlite3";
    o.home = "about:blank";
    o.unattended = true;
    o.offTheRecord = true;
    WebVorlanApp app(o);
    auto* item = app.window().findChild<QAction*>("mnuOpenArchiveFolder");
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_TRUE(app.WaitFor([&] { return test::Exists(t / "seen"); }, 20000))
        << "the file manager was not started";

    const auto seen = Parse(test::GetFile(t / "seen"));
    EXPECT_EQ(test::GetFile(t / "arg"), t / "ARC/\n");
    EXPECT_EQ(seen.count("TMPDIR") ? seen.at("TMPDIR") : "", t / "usertmp");
    EXPECT_EQ(seen.count("HOME") ? seen.at("HOME") : "", t / "home");
    EXPECT_EQ(seen.count("XDG_RUNTIME_DIR"), 0u);
    EXPECT_EQ(seen.count("QTWEBENGINE_CHROMIUM_FLAGS"), 0u);
    EXPECT_EQ(seen.count("USER_SETTING") ? seen.at("USER_SETTING") : "", "kept");
}

}  // namespace
}  // namespace vorlan

int main(int argc, char** argv) {
    vorlan::test::TempDir t;
    vorlan::dir = &t;
    // a file manager that writes down what it was given
    const std::string bin = t / "bin/";
    vorlan::test::PutFile(bin + "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + t / "arg" +
                                                "'\nenv > '" + t / "seen.tmp" + "'\nmv '" +
                                                t / "seen.tmp" + "' '" + t / "seen" + "'\n");
    std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(t / "usertmp");
    std::filesystem::create_directories(t / "home");
    // the user's own session
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("HOME", (t / "home").c_str(), 1);
    ::setenv("TMPDIR", (t / "usertmp").c_str(), 1);
    ::setenv("USER_SETTING", "kept", 1);
    for (const char* v : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                          "QTWEBENGINE_CHROMIUM_FLAGS"})
        ::unsetenv(v);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.*=false;js=false", 1);
    // the program's own start-up
    if (const std::string why = vorlan::PrepareUserFolders(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    vorlan::PrepareEngineEnvironment("http://127.0.0.1:1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
