// Archives the page an engine shows: the engine saves it as the online copy
// into the page's archive folder, its time confirms the save fresh, the
// rewriter makes the offline copy of it, and the site link index, the index
// queries and the catalogue's entry follow. One run at a time, in steps:
//
//   loading -> saving -> rewriting -> cataloguing -> done (a SaveOutcome)
//
// Each step ends by handing the next to the engine port, as its answer or
// once the events waiting have been handled, so the window stays live and
// nothing waits in an event loop of its own. The window (Form1) and the
// headless front end both drive it and show its status texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/EnginePort.h"
#include "platform/engine/WebBrowser.h"
#include "platform/files/SaveFolderLock.h"
#include "platform/files/Waits.h"
#include "platform/html/SavedCopy.h"
#include "rewriter/cVORLAN.h"
#include "shell/Clock.h"
#include "shell/SaveOutcome.h"
#include "site/cIE.h"
#include "siteindex/ArchiveCatalogue.h"
#include "siteindex/Provenance.h"
#include "siteindex/cMakeIndexQueries.h"

namespace vorlan {

struct ArchiverSettings {
    std::string archiveRoot;    // ends with the separator
    std::string registryStore;  // holds "Save Directory"
    cVORLAN::CacheReaderFactory cacheReader;
    bool catalogue = true;  // record each offline copy in the archive's catalogue
    // Takes the entries to record, when another than the archiver records
    // them, with the offline copy's markup ("" when not at hand).
    std::function<void(const CatalogueEntry&, std::string html)> recordEntry = {};
    // How long it waits for the settings store and another instance's save.
    Waits waits = {};
    // Record where each offline copy and the files it brought came from.
    bool provenance = true;
    // Told as a save begins, so that whoever records the entries can make
    // ready meanwhile.
    std::function<void()> prepareCatalogue = {};
    // Told as the rewrite begins: the page's own title and its saved copy's
    // tags, whose text the page's entry will most likely hold.
    std::function<void(const std::string& title, std::shared_ptr<const HtmlTags> tags)> stageEntry =
        {};
    // Runs work (the rewrite and the records of a page, which need the
    // engine no more) on another thread, then `then` back on the engine's;
    // unset: both in turn on the engine's thread. The run's load errors
    // are then told from that other thread.
    std::function<void(std::function<void()> work, std::function<void()> then)> offEngine = {};
};

// What a run tells its front end as it goes; each may be left unset.
struct ArchiverEvents {
    // Each status text, in the order the window shows them.
    std::function<void(const std::string& text)> status;
    // The locator's SaveError and the rewriter's LoadError.
    std::function<void(const std::string&ErrMsg)> saveError, loadError;
    // Any other message the window shows in a box (the catalogue's trouble).
    std::function<void(const std::string& text)> message;
    // How the run ended, once its last status text has been shown. The
    // archiver is idle by then: the next run may start from here.
    std::function<void(const SaveOutcome& outcome)> done;
    // With offEngine: the run's online copy is saved and the engine is
    // free, while the rewrite goes on elsewhere; another archiver may load
    // the next page meanwhile. done follows.
    std::function<void()> released;
    // The page has loaded: the engine may load another page on another
    // engine page while this one is saved.
    std::function<void()> loaded;
};

class PageArchiver {
  public:
    enum class State { kIdle, kLoading, kSaving, kRewriting, kCataloguing, kDone };

    // engine: the page to archive. savedCopies: the hidden browser that
    // opens each saved copy and answers for its document; without one the
    // copy is read from its file. Creates the rewriter, the locator and the
    // index query builder, in this order.
    PageArchiver(IEnginePort& engine, IWebBrowser* savedCopies, const IClock& clock,
                 ArchiverSettings settings, ArchiverEvents events);
    ~PageArchiver();
    PageArchiver(const PageArchiver&) = delete;
    PageArchiver& operator=(const PageArchiver&) = delete;

    // Loads url and archives the page it brings. Only while idle.
    void Archive(const std::string& url, bool skipArchived);
    // Archives the page the engine shows, known by address (as typed: it is
    // cut into the archive's pieces). skipArchived: a page whose offline
    // copy is there already is left as it is. Only while idle.
    void Save(const std::string& address, bool skipArchived);

    // Points the browser's save folder at folder once no other instance's
    // save on the store reads it (or the wait for that has ended): for a
    // front end's start, before any run. At once when the store is free;
    // else it returns, and tries again between the engine's events until
    // then or until a run begins.
    void SetSaveFolderWhenFree(const std::string& folder);

    // Gives the run under way up: whatever the engine still answers for it
    // is dropped, and what it holds let go. Idle afterwards.
    void Abandon();

    State state() const { return state_; }
    // Also while work handed to offEngine is under way, given up or not.
    bool Busy() const { return working_ || (state_ != State::kIdle && state_ != State::kDone); }

    // The locator's results of the last run (named as the window names
    // them), whether its online copy was confirmed fresh, and of the last
    // page rewritten its links, site link index, index queries ("|" after
    // each) and links to folders of the site (addresses ending with "/").
    std::string Root, Protocol, NetRoot, PTRPath, Page, ARCRoot;
    bool OnlineSaved = false;
    std::vector<std::string> PageLinks, Indeces;
    std::string IndexQueries;
    std::vector<std::string> FolderLinks;

    cIE* IE() const { return ie_.get(); }
    cVORLAN* BWSR() const { return bwsr_.get(); }
    // The archive's catalogue, opened when first wanted; null while there
    // is no archive, or when it cannot be kept (the reason in `why`).
    ArchiveCatalogue* Catalogue(std::string* why = nullptr);

  private:
    // What one run knows besides the fields above.
    struct Run {
        std::string address;      // as given, or the page's after its load
        std::string pageAddress;  // the same without a user name or password
        bool skipArchived = true;
        std::string ownTitle;  // taken before the locator renames the document
        std::chrono::steady_clock::time_point lockGivenUpAt{}, nameGivenUpAt{};
        bool saveError = false, loadError = false;
        std::string lastError;         // the message of this run's last failure
        std::string catalogueFailure;  // told once the run's records are written
        std::optional<Addresses> resources, styleSheets;
    };

    void Begin(State state, const std::string& address, bool skipArchived);
    void StartSave();
    void TakeSaveLock();
    void Locate();
    void SetSaveFolderOnceFree(const std::string& folder);
    void SaveOnline();
    void OnlineSaveEnded(const SaveResult& saved);
    void ReportOnline();
    void RewriteWhenAnswered();
    void RunOfflineStage();
    void Rewrite();
    void RecordInCatalogue();
    void ReportRecorded();
    // Starts the record of where the offline copy and its files came from
    // on a thread of its own; ReportRecorded waits for it.
    void StartProvenance(const std::string& offline, std::int64_t when);
    void OpenProvenanceAhead();
    void ReportOffline();
    void Finish(SaveOutcome::Kind kind, const std::string& path, const std::string& reason);
    void Status(const std::string& text);
    IHTMLDocument* SavedCopyDocument();

    // f, called only while this run of this archiver lasts: an answer
    // that comes after its run has ended, or its archiver is gone, is dropped.
    template <typename F>
    auto InThisRun(F f) {
        return [alive = std::weak_ptr<Run>(run_), f](auto&&... args) {
            if (const auto run = alive.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }

    IEnginePort& engine_;
    IWebBrowser* savedCopies_;
    const IClock& clock_;
    ArchiverSettings settings_;
    ArchiverEvents events_;
    std::unique_ptr<cVORLAN> bwsr_;
    std::unique_ptr<cIE> ie_;
    std::unique_ptr<cMakeIndexQueries> indexQueries_;
    std::unique_ptr<ArchiveCatalogue> catalogue_;
    std::unique_ptr<Provenance> provenance_;  // while no record is being written
    // Why the record being written failed, "" when it did not.
    std::future<std::string> provenanceWriting_;
    SaveFolderLock saveLock_;
    cRegistry saveFolder_;  // read before each save, kept open
    SavedCopy ownCopy_;     // without a hidden browser
    std::shared_ptr<Run> run_;
    // the run whose rewrite is under way: its load errors and records are
    // its own, even when the run is given up meanwhile
    std::shared_ptr<Run> rewriting_;
    bool working_ = false;  // work handed to offEngine, not yet back
    State state_ = State::kIdle;
};

}  // namespace vorlan
