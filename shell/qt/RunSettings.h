// The settings a run goes by and the folders of the process, shared by the
// archive's tools and every run on the engine: nothing here loads the engine.
#pragma once

#include <QProcessEnvironment>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/Waits.h"
#include "platform/store/UrlCache.h"
#include "platform/store/cRegistry.h"
#include "siteindex/ArchiveCatalogue.h"

namespace vorlan {

// The limit of a run: a setting of the program's own key, in MB, which the
// command line may override.
inline constexpr const char* kPageSizeSetting = "Page Size Limit";
inline constexpr std::uint64_t kDefaultPageSizeMB = 256;
// The setting in store; its default when unset or not a number from 1.
std::uint64_t PageSizeLimitMB(const std::string& store);

// A crawl's worker: its engine pages, one loading while the other saves
// (and then rewrites its page), and how many pages it holds at once: those
// two and the next to load.
inline constexpr int kWorkerEnginePages = 2;
inline constexpr std::size_t kWorkerPagesAhead = 3;
// Before an address a worker is handed: save it even when it is archived.
inline constexpr const char* kWorkerAgain = "again\t";

struct AppOptions {
    // Each overrides its setting for this run.
    std::optional<std::string> home, archiveRoot, proxy;
    std::optional<std::uint64_t> pageSizeLimitMB;
    std::string registryStore = cRegistry::DefaultStorePath();
    std::string cachePath = UrlCache::DefaultPath();
    // Nobody at the window (it runs offscreen): its message boxes are
    // answered at once and said on standard error, a page's dialogs too.
    bool unattended = false;
    bool offTheRecord = false;  // engine profile kept in memory only (tests, --private)
    // How long the catalogue waits for another process's hold on it.
    int catalogueWaitMs = ArchiveCatalogue::kBusyWaitMs;
    // How long it waits for the settings store, the save lock, the engine's
    // save, and (without a window) one page's whole road.
    Waits waits = {};
};

// The settings in force: the program's own key, then the command line.
struct AppSettings {
    std::string home, archiveRoot, proxy;
    std::uint64_t pageSizeLimitMB = 0;  // a run without a window refuses larger pages
};
AppSettings ResolveSettings(const AppOptions& options);
// A setting of the program's own key; fallback when unset or empty.
std::string StoredSetting(const std::string& store, const char* name, const std::string& fallback);

// The home folder (from the system when HOME is unset) and a runtime folder
// of the program's own when the session gives none, and a temporary folder
// of the process's own, removed at exit, so that neither the program nor the
// engine writes into the working or the system's temporary folder.
// Returns why not, or "".
std::string PrepareUserFolders();
// Removes each folder in folder named after the number of a process that
// has ended (one a process of the program kept for itself).
void RemoveFoldersOfEndedProcesses(const std::string& folder);
// The program's data folder, ending with "/".
std::string DataFolder();
// This process's own temporary folder (TMPDIR once PrepareUserFolders ran),
// removed at exit; ends with "/".
std::string RunFolder();
// Removes it, as the end of the process does.
void RemoveRunFolder();
// The environment the program was started with, before PrepareUserFolders
// and the engine's set-up changed it: what a program the window starts gets.
QProcessEnvironment UserEnvironment();
// Another executable of the program (webvorlan-browser, webvorlan-crawl):
// beside this one in the build, in its libexec folder once installed.
std::string ProgramBeside(const std::string& name);
}  // namespace vorlan
