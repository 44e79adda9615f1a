// webvorlan: the program's command line. The help, the version and the
// archive's tools run here, without loading the engine or the window's
// libraries; the window, --archive and the crawl go on in the browser's own
// executable, which takes this process's place with the same arguments.
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files/Module1.h"
#include "shell/qt/ArchiveTools.h"
#include "shell/qt/Options.h"
#include "shell/qt/RunSettings.h"

namespace {

// Beside this program in the build, in its libexec folder once installed.
std::string BrowserProgram() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    folder = folder.substr(0, folder.rfind('/') + 1);
    for (const char* place : {"webvorlan-browser", "../libexec/webvorlan/webvorlan-browser"})
        if (::access((folder + place).c_str(), X_OK) == 0) return folder + place;
    return folder + "webvorlan-browser";
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const vorlan::ParsedOptions parsed = vorlan::ParseOptions(arguments);
    const vorlan::ProgramOptions& o = parsed.options;
    if (parsed.outcome == vorlan::ParsedOptions::Outcome::Run && !vorlan::IsArchiveTool(o.mode)) {
        // before anything here changes the environment it inherits
        const std::string browser = BrowserProgram();
        ::execv(browser.c_str(), argv);
        std::fprintf(stderr, "webvorlan: the browser %s cannot start: %s\n", browser.c_str(),
                     vorlan::ErrorText(errno).c_str());
        return 2;
    }
    if (const std::optional<int> status = vorlan::StartRun(parsed, VORLAN_VERSION)) return *status;
    return vorlan::RunArchiveTool(o, vorlan::AppOptionsOf(o));
}
