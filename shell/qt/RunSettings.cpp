#include "shell/qt/RunSettings.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "platform/files/Module1.h"
#include "platform/files/TextPieces.h"
#include "shell/qt/Options.h"

namespace vorlan {

namespace {

std::string Setting(const std::string& store, const char* name, const std::string& fallback) {
    std::string s = ReadUserText(store, kSettingsKey, name, fallback);
    return s.empty() ? fallback : s;
}

std::optional<QProcessEnvironment>& StartEnvironment() {
    static std::optional<QProcessEnvironment> environment;
    return environment;
}

}  // namespace

std::uint64_t PageSizeLimitMB(const std::string& store) {
    const std::string text = Trim(ReadUserText(store, kSettingsKey, kPageSizeSetting, ""));
    std::uint64_t mb = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
    // at most what a byte count holds
    if (ec != std::errc() || end != text.data() + text.size() || mb == 0 || mb > (1ull << 40))
        return kDefaultPageSizeMB;
    return mb;
}

std::string DataFolder() {
    return UserDataPath("XDG_DATA_HOME", ".local/share", "");
}

std::string RunFolder() {
    return DataFolder() + "tmp/" + std::to_string(::getpid()) + "/";
}

void RemoveRunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(RunFolder(), ec);
}

QProcessEnvironment UserEnvironment() {
    return StartEnvironment().value_or(QProcessEnvironment::systemEnvironment());
}

void RemoveFoldersOfEndedProcesses(const std::string& folder) {
    for (const FolderEntry& e :
         IsFolder(folder) ? ListFolder(folder) : std::vector<FolderEntry>{}) {
        const int pid = std::atoi(e.name.c_str());
        if (e.isFolder && pid > 0 && std::to_string(pid) == e.name && ::kill(pid, 0) != 0 &&
            errno == ESRCH) {
            std::error_code ec;
            std::filesystem::remove_all(folder + e.name, ec);
        }
    }
}

// It runs first in main, before any thread is started: setenv cannot race.
// NOLINTBEGIN(concurrency-mt-unsafe)
std::string PrepareUserFolders() {
    if (!StartEnvironment()) StartEnvironment() = QProcessEnvironment::systemEnvironment();
    const std::string home = HomeFolder();
    if (home.empty())
        return "No home folder: set HOME to the folder the archive and settings belong in.";
    ::setenv("HOME", home.c_str(), 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || !IsFolder(runtime)) {
        const std::string own = DataFolder() + "runtime";
        try {
            CreateFolders(own);
        } catch (const FileError& e) {
            return std::string("No runtime folder: ") + e.what();
        }
        ::chmod(own.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    }
    // The engine's temporary files (a save cut short leaves them) in a
    // folder of this process's own; those of processes gone are swept.
    const std::string temps = DataFolder() + "tmp/";
    RemoveFoldersOfEndedProcesses(temps);
    const std::string mine = RunFolder();
    try {
        CreateFolders(mine);
    } catch (const FileError& e) {
        return std::string("No folder for temporary files: ") + e.what();
    }
    ::setenv("TMPDIR", mine.substr(0, mine.size() - 1).c_str(), 1);
    std::atexit(RemoveRunFolder);
    return {};
}

// NOLINTEND(concurrency-mt-unsafe)

AppSettings ResolveSettings(const AppOptions& o) {
    AppSettings s;
    s.home = o.home ? *o.home : Setting(o.registryStore, "Home Address", "www.example.com/");
    s.archiveRoot = ExpandHome(o.archiveRoot ? *o.archiveRoot
                                             : Setting(o.registryStore, "Archive Root", "~/ARC/"));
    s.proxy = o.proxy ? *o.proxy : Setting(o.registryStore, "Proxy", "");
    s.pageSizeLimitMB = o.pageSizeLimitMB ? *o.pageSizeLimitMB : PageSizeLimitMB(o.registryStore);
    return s;
}

std::string StoredSetting(const std::string& store, const char* name, const std::string& fallback) {
    return Setting(store, name, fallback);
}

std::string ProgramBeside(const std::string& name) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    folder = folder.substr(0, folder.rfind('/') + 1);
    for (const std::string& place : {name, "../libexec/webvorlan/" + name})
        if (::access((folder + place).c_str(), X_OK) == 0) return folder + place;
    return folder + name;
}

}  // namespace vorlan
