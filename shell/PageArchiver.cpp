#include "shell/PageArchiver.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "platform/engine/SaveRules.h"
#include "platform/files/Module1.h"
#include "siteindex/SiteLinkIndex.h"

namespace vorlan {

namespace {

// The live page's document as the locator sees it: its title, which names
// the saved files.
class PageTitle : public IHTMLDocument {
  public:
    explicit PageTitle(IEnginePort& engine) : engine_(engine) {}
    std::string title() const override { return engine_.title(); }
    void put_title(const std::string& t) override { engine_.set_title(t); }
    ElementCollection applets() const override { return {}; }
    ElementCollection images() const override { return {}; }
    ElementCollection scripts() const override { return {}; }
    ElementCollection links() const override { return {}; }
    ElementCollection getElementsByTagName(const std::string&) const override { return {}; }

  private:
    IEnginePort& engine_;
};

// The links to folders of the site, each once, in document order.
std::vector<std::string> FolderLinksOf(const ElementCollection& links) {
    std::vector<std::string> folderLinks;
    std::unordered_set<std::string_view> folders;
    for (const std::string& link : links.items)
        if (EndsWith(link, "/") && folders.insert(link).second) folderLinks.push_back(link);
    return folderLinks;
}

struct LinkIndex {
    std::shared_ptr<const std::vector<std::string>> pageLinks;
    std::vector<std::string> folderLinks, indeces;
    std::string queries;
};

// How often a save waiting for another instance's turn asks again.
constexpr std::chrono::milliseconds kLockRetry{10};
constexpr std::chrono::milliseconds kCopyReadRetry{2};

}  // namespace

std::optional<IClock::TimePoint> SystemClock::ModifiedTime(const std::string& path) const {
    struct stat st;
    if (::stat(ResolveCase(path).c_str(), &st) != 0) return std::nullopt;
    auto since =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

PageArchiver::PageArchiver(IEnginePort& engine, IWebBrowser* savedCopies, const IClock& clock,
                           ArchiverSettings settings, ArchiverEvents events)
    : engine_(engine),
      savedCopies_(savedCopies),
      clock_(clock),
      settings_(std::move(settings)),
      events_(std::move(events)),
      saveLock_(settings_.registryStore),
      saveFolder_(settings_.registryStore, settings_.waits.storeMs),
      run_(std::make_shared<Run>()) {
    bwsr_ = std::make_unique<cVORLAN>(settings_.cacheReader);
    bwsr_->LoadError = [this](const std::string& m) {
        Run& r = rewriting_ ? *rewriting_ : *run_;
        r.loadError = true;
        r.lastError = m;
        if (events_.loadError) events_.loadError(m);
    };
    ie_ = std::make_unique<cIE>(settings_.archiveRoot, settings_.registryStore, settings_.waits);
    ie_->SaveError = [this](const std::string& m) {
        run_->saveError = true;
        run_->lastError = m;
        if (events_.saveError) events_.saveError(m);
    };
    ie_->RecordedAddress = [this](const std::string& path) -> std::string {
        if (!settings_.catalogue) return {};
        try {
            if (ArchiveCatalogue* c = Catalogue()) return c->AddressOf(path);
        } catch (const std::exception&) {
            // a catalogue that cannot be read tells nothing
        }
        return {};
    };
    // the page's records are taken while its links are gathered
    bwsr_->OfflineWritten = [this] { RecordInCatalogue(); };
    indexQueries_ = std::make_unique<cMakeIndexQueries>();
}

PageArchiver::~PageArchiver() {
    if (provenanceWriting_.valid()) provenanceWriting_.wait();
}

void PageArchiver::Begin(State state, const std::string& address, bool skipArchived) {
    // an abandoned run's record of origins is written all the same
    if (provenanceWriting_.valid()) provenanceWriting_.get();
    run_ = std::make_shared<Run>();  // what the run before may still answer is dropped
    run_->address = address;
    run_->pageAddress = StripUserInfo(address);
    run_->skipArchived = skipArchived;
    state_ = state;
    OnlineSaved = false;
}

void PageArchiver::Archive(const std::string& url, bool skipArchived) {
    Begin(State::kLoading, url, skipArchived);
    engine_.load(url, InThisRun([this](const LoadResult& loaded) {
                     state_ = State::kSaving;
                     if (events_.loaded) events_.loaded();
                     run_->address = engine_.address();
                     run_->pageAddress = StripUserInfo(run_->address);
                     // as the window shows the end of a load, an error page's too
                     if (loaded.began) Status(kReadyText);
                     if (!loaded.ok) {
                         Finish(SaveOutcome::Kind::kOnlineSaveFailed, "",
                                loaded.failure.empty() ? "the page did not load" : loaded.failure);
                         return;
                     }
                     StartSave();
                 }));
}

void PageArchiver::Save(const std::string& address, bool skipArchived) {
    Begin(State::kSaving, address, skipArchived);
    StartSave();
}

void PageArchiver::StartSave() {
    Run& r = *run_;
    // A page that failed to load (no network, a server error) is no page:
    // nothing is archived and no folder made for it.
    if (!engine_.can_save()) {
        const std::string why = engine_.load_failure();
        Finish(SaveOutcome::Kind::kOnlineSaveFailed, "",
               why.empty() ? "the page did not load" : why);
        return;
    }
    r.ownTitle = engine_.loaded_title();
    r.lockGivenUpAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.waits.saveLockMs);
    TakeSaveLock();
}

// Held from before the save folder is written until the save that reads it
// has ended; another instance's turn is waited for between events.
void PageArchiver::TakeSaveLock() {
    bool busy = false;
    const std::string why = saveLock_.TryAcquire(&busy);
    if (busy && std::chrono::steady_clock::now() < run_->lockGivenUpAt) {
        engine_.post_after(kLockRetry, InThisRun([this] { TakeSaveLock(); }));
        return;
    }
    if (!why.empty()) {
        Finish(SaveOutcome::Kind::kOnlineSaveFailed, "", why);
        return;
    }
    Locate();
}

void PageArchiver::Locate() {
    Run& r = *run_;
    std::string address = r.address;  // the copy comes back upper case
    PageTitle title(engine_);
    // another instance's save in the page folder is waited for between events
    if (r.nameGivenUpAt == std::chrono::steady_clock::time_point{})
        r.nameGivenUpAt = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(settings_.waits.saveLockMs);
    ie_->TryNamesUntil(r.nameGivenUpAt);
    ARCRoot = ie_->SetIESavePTR(&title, address);
    if (ie_->NameBusy()) {
        engine_.post_after(kLockRetry, InThisRun([this] { Locate(); }));
        return;
    }
    Root = ie_->Root;
    Protocol = ie_->Protocol;
    NetRoot = ie_->NetRoot;
    PTRPath = ie_->PTRPath;
    Page = ie_->Page;
    if (ie_->Rejected()) {
        // not a web address, or one that cannot be archived: nothing saved
        saveLock_.Release();
        ie_->ReleaseName();
        if (Root.empty() && r.lastError.empty())
            Finish(SaveOutcome::Kind::kNotWebAddress, "", "");
        else
            Finish(SaveOutcome::Kind::kRefused, "", r.lastError);
        return;
    }
    const std::string offline = PTRPath + "/" + Page + ".html";
    if (r.skipArchived && FileExists(offline) && Page.find('?') == std::string::npos) {
        saveLock_.Release();
        ie_->ReleaseName();
        Finish(SaveOutcome::Kind::kAlreadyArchived, ResolveCase(offline), "");
        return;
    }
    engine_.post(InThisRun([this] { SaveOnline(); }));
}

void PageArchiver::SaveOnline() {
    Status(kSavingText);
    Run& r = *run_;
    // the catalogue's writer opens the catalogue while the engine saves
    if (settings_.catalogue && settings_.prepareCatalogue) settings_.prepareCatalogue();
    OpenProvenanceAhead();
    const std::optional<std::string> base =
        engine_.can_save() ? SaveBase(saveFolder_, engine_.title()) : std::nullopt;
    if (!base) {
        // no save command now, or no folder or safe title to save under:
        // the file check decides
        r.resources = Addresses();
        OnlineSaveEnded({});
        return;
    }
    // asked as the save starts, so the answer is in by the time it has
    // ended; scripts add and remove elements until then
    engine_.resource_addresses(InThisRun([this](Addresses a) {
        run_->resources = std::move(a);
        RewriteWhenAnswered();
    }));
    engine_.save_complete_page(*base + ".htm",
                               InThisRun([this](const SaveResult& s) { OnlineSaveEnded(s); }));
}

// Fresh: written less than 20 seconds from now, by the full date and time,
// and by this run's own save, whole, into the folder chosen for the page.
void PageArchiver::OnlineSaveEnded(const SaveResult& saved) {
    Run& r = *run_;
    const IClock::TimePoint now = clock_.Now();
    saveLock_.Release();
    ie_->ReleaseName();  // the saved copy now tells whose the name is
    const std::string online = PTRPath + "/" + Page + ".htm";
    OnlineSaved = false;
    if (!saved.completed) {
        if (!saved.failure.empty()) r.lastError = saved.failure;
    } else if (ResolveCase(saved.path) != ResolveCase(online)) {
        r.lastError = "the browser saved the page as " + saved.path + ", not as " + online;
    } else if (FileExists(online)) {
        const auto written = clock_.ModifiedTime(online);
        const auto apart = written ? (now > *written ? now - *written : *written - now)
                                   : IClock::TimePoint::duration::max();
        if (apart < std::chrono::seconds(20)) {
            OnlineSaved = true;
            if (savedCopies_)
                savedCopies_->Navigate2(online);
            else
                ownCopy_.Open(online);
        }
    }
    engine_.post(InThisRun([this] { ReportOnline(); }));
}

void PageArchiver::ReportOnline() {
    Run& r = *run_;
    if (!OnlineSaved) {
        Finish(SaveOutcome::Kind::kOnlineSaveFailed, "",
               r.lastError.empty() ? "the browser's save wrote no fresh copy" : r.lastError);
        return;
    }
    Status(OnlineStatusText(!r.saveError));
    state_ = State::kRewriting;
    engine_.style_sheets(InThisRun([this](Addresses sheets) {
        run_->styleSheets = std::move(sheets);
        RewriteWhenAnswered();
    }));
}

void PageArchiver::RewriteWhenAnswered() {
    const Run& r = *run_;
    if (state_ != State::kRewriting || !r.resources || !r.styleSheets) return;
    // the window's hidden browser reads the saved copy on a thread of its
    // own: looked at again between events until it is in, so that the
    // window never waits for it (a run without a window may)
    if (savedCopies_ && !savedCopies_->DocumentReady()) {
        engine_.post_after(kCopyReadRetry, InThisRun([this] { RewriteWhenAnswered(); }));
        return;
    }
    RunOfflineStage();
}

void PageArchiver::RunOfflineStage() {
    Run& r = *run_;
    bwsr_->OwnTitle = r.ownTitle;
    bwsr_->PageAddress = r.pageAddress;
    // taken, so that nothing answered during the rewrite starts it again
    bwsr_->LiveStyleSheets = std::move(*r.styleSheets);
    bwsr_->LiveResources = std::move(*r.resources);
    r.styleSheets.reset();
    r.resources.reset();
    rewriting_ = run_;
    if (!settings_.offEngine) {
        Rewrite();
        rewriting_.reset();
        state_ = State::kCataloguing;
        engine_.post(InThisRun([this] { ReportRecorded(); }));
        return;
    }
    // the engine is free for the next page while this one is rewritten
    working_ = true;
    if (events_.released) events_.released();
    settings_.offEngine([this] { Rewrite(); },
                        [this, run = run_] {
                            working_ = false;
                            rewriting_.reset();
                            if (run_ != run) {  // given up meanwhile: its record ends first
                                if (provenanceWriting_.valid()) provenanceWriting_.get();
                                return;
                            }
                            state_ = State::kCataloguing;
                            ReportRecorded();
                        });
}

void PageArchiver::Rewrite() {
    IHTMLDocument* copy = SavedCopyDocument();
    // the entry's text is indexed while the offline copy is made from the same
    if (settings_.catalogue && settings_.stageEntry)
        settings_.stageEntry((rewriting_ ? *rewriting_ : *run_).ownTitle, copy->SourceTags());
    // The site link index and the folder links need only the copy's links:
    // made on a thread of their own while the copy is rewritten, which may
    // wait for the copy's links there.
    // The page's links, which the rewrite returns, are the thread's first
    // step: the rewrite takes them from it rather than making them again.
    using Links = std::shared_ptr<const std::vector<std::string>>;
    std::promise<Links> linksMade;
    std::future<Links> links = linksMade.get_future();
    std::future<LinkIndex> indexing;
    if (copy->HoldsLinks()) {
        auto make = [copy, NR = NetRoot, AR = ARCRoot, AP = PTRPath, root = Root, &linksMade] {
            LinkIndex made;
            const ElementCollection* held = copy->HeldLinks();
            try {
                made.pageLinks = std::make_shared<const std::vector<std::string>>(
                    cVORLAN::PageLinksOf(*held, NR));
                linksMade.set_value(made.pageLinks);
            } catch (...) {
                linksMade.set_exception(std::current_exception());
                throw;
            }
            cGSN parser;
            made.indeces = SplitAt(
                BuildSiteLinkIndex(parser, *made.pageLinks, root, cVORLAN::TreeDepthOf(NR, AR, AP)),
                "~!~");
            made.queries = IndexQueriesOf(made.indeces, NR);
            made.folderLinks = FolderLinksOf(*held);
            return made;
        };
        try {
            indexing = std::async(std::launch::async, std::move(make));
        } catch (const std::system_error&) {
            // no thread to be had: made after the rewrite
        }
    }
    // never left pointing at this frame's links, whatever the rewrite throws
    struct Forget {
        cVORLAN& rewriter;
        ~Forget() { rewriter.LinksMadeAside = nullptr; }
    } forget{*bwsr_};
    if (indexing.valid())
        bwsr_->LinksMadeAside = [&links]() -> std::optional<std::vector<std::string>> {
            try {
                return *links.get();
            } catch (const std::exception&) {
                return std::nullopt;  // made by the rewrite then
            }
        };
    PageLinks = bwsr_->openVORLAN(copy, Protocol, NetRoot, ARCRoot, PTRPath, Page);
    LinkIndex made;
    const bool madeAside = indexing.valid();
    if (madeAside) made = indexing.get();
    // a rewrite that failed returns no links
    if (!madeAside || !made.pageLinks || *made.pageLinks != PageLinks) {
        made.indeces = SplitAt(bwsr_->GetSiteIndeces(PageLinks, Root), "~!~");
        made.queries = indexQueries_->MakeIndexQueries(made.indeces, NetRoot);
    } else {
        Yield();  // as the queries made here hand it over
    }
    if (!madeAside) {
        ElementCollection copied;
        const ElementCollection* links = copy->HeldLinks();
        if (!links) links = &(copied = copy->links());
        made.folderLinks = FolderLinksOf(*links);
    }
    Indeces = std::move(made.indeces);
    IndexQueries = std::move(made.queries);
    FolderLinks = std::move(made.folderLinks);
}

IHTMLDocument* PageArchiver::SavedCopyDocument() {
    return savedCopies_ ? savedCopies_->Document() : ownCopy_.Document();
}

// As soon as the offline copy is written: the catalogue's writer and the
// record of origins take it while the site link index is made.
void PageArchiver::RecordInCatalogue() {
    Run& r = rewriting_ ? *rewriting_ : *run_;
    const std::string offline = PTRPath + "/" + Page + ".html";
    const std::string& root = settings_.archiveRoot;
    std::string html = std::move(bwsr_->OfflineText);
    std::string().swap(bwsr_->OfflineText);
    if (r.loadError || offline.compare(0, root.size(), root) != 0 || !FileExists(offline)) return;
    const std::int64_t when =
        std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count();
    if (settings_.catalogue) {
        std::string why;
        try {
            CatalogueEntry e;
            e.address = r.pageAddress;
            e.title = r.ownTitle;
            e.site = Root;
            e.path = offline.substr(root.size());
            e.archived = when;
            e.size = static_cast<std::int64_t>(std::filesystem::file_size(ResolveCase(offline)));
            if (settings_.recordEntry)
                settings_.recordEntry(e, std::move(html));
            else if (ArchiveCatalogue* c = Catalogue(&why))
                html.empty() ? c->Record(e) : c->Record(e, std::move(html));
        } catch (const std::exception& e) {
            why = e.what();
        }
        // the page is archived all the same: the next reindex picks it up
        r.catalogueFailure = why;
    }
    if (settings_.provenance) StartProvenance(offline, when);
}

// Opened, and on a first save made, while the engine saves: its file's
// making is no part of the page's wait. A failure here is met again, and
// told, by the record's own writing.
void PageArchiver::OpenProvenanceAhead() {
    // the record is the thread's alone while one is under way
    if (!settings_.provenance || provenanceWriting_.valid() || provenance_) return;
    auto open = [this]() -> std::string {
        try {
            provenance_ =
                std::make_unique<Provenance>(settings_.archiveRoot, settings_.waits.storeMs);
        } catch (const std::exception&) {
        }
        return {};
    };
    try {
        provenanceWriting_ = std::async(std::launch::async, open);
    } catch (const std::system_error&) {
        // no thread to be had: opened as the record is written
    }
}

void PageArchiver::StartProvenance(const std::string& offline, std::int64_t when) {
    if (provenanceWriting_.valid()) provenanceWriting_.get();  // the opening begun ahead
    const std::string& root = settings_.archiveRoot;
    auto below = [&](const std::string& path) {
        const std::string real = ResolveCase(path);
        return real.compare(0, root.size(), root) == 0 ? real.substr(root.size()) : std::string();
    };
    FileOrigin page{below(offline), (rewriting_ ? *rewriting_ : *run_).pageAddress, when, ""};
    std::vector<FileOrigin> resources;
    for (FileOrigin o : bwsr_->Origins) {
        o.path = below(o.path);
        if (o.path.empty() || o.address.empty()) continue;
        o.when = when;
        resources.push_back(std::move(o));
    }
    auto write = [this, page = std::move(page), resources = std::move(resources)]() -> std::string {
        try {
            if (!provenance_)
                provenance_ =
                    std::make_unique<Provenance>(settings_.archiveRoot, settings_.waits.storeMs);
            provenance_->Record(page, resources);
        } catch (const std::exception& e) {
            provenance_.reset();  // opened afresh for the next page
            return e.what();
        }
        return {};
    };
    // the thread alone touches the record until ReportRecorded has waited for it
    try {
        provenanceWriting_ = std::async(std::launch::async, write);
    } catch (const std::system_error&) {
        provenanceWriting_ = std::async(std::launch::deferred, write);  // no thread to be had
    }
}

void PageArchiver::ReportRecorded() {
    if (!run_->catalogueFailure.empty() && events_.message)
        events_.message(CatalogueFailureMessage(run_->catalogueFailure));
    if (provenanceWriting_.valid()) {
        const std::string why = provenanceWriting_.get();
        if (!why.empty() && events_.message)
            events_.message("The page is archived, but not where its files came from. " + why);
    }
    ReportOffline();
}

void PageArchiver::ReportOffline() {
    const Run& r = *run_;
    if (!r.loadError)
        Finish(SaveOutcome::Kind::kSaved, ResolveCase(PTRPath + "/" + Page + ".html"), "");
    else
        Finish(SaveOutcome::Kind::kOfflineSaveFailed, "", r.lastError);
}

void PageArchiver::Finish(SaveOutcome::Kind kind, const std::string& path,
                          const std::string& reason) {
    SaveOutcome outcome{kind, path, reason};
    outcome.address = run_->pageAddress;
    state_ = State::kDone;
    run_ = std::make_shared<Run>();  // nothing of the run answers any more
    Status(StatusText(outcome));
    if (events_.done) events_.done(outcome);
}

void PageArchiver::SetSaveFolderWhenFree(const std::string& folder) {
    run_->lockGivenUpAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.waits.saveLockMs);
    SetSaveFolderOnceFree(folder);
}

// Tried between events; a run that begins meanwhile drops it, as its own
// save writes the folder under the lock.
void PageArchiver::SetSaveFolderOnceFree(const std::string& folder) {
    bool busy = false;
    const bool held = saveLock_.TryAcquire(&busy).empty();
    if (busy && std::chrono::steady_clock::now() < run_->lockGivenUpAt) {
        engine_.post_after(kLockRetry,
                           InThisRun([this, folder] { SetSaveFolderOnceFree(folder); }));
        return;
    }
    ie_->setPTR(folder);
    if (held) saveLock_.Release();
}

void PageArchiver::Abandon() {
    run_ = std::make_shared<Run>();
    saveLock_.Release();
    ie_->ReleaseName();
    state_ = State::kIdle;
}

void PageArchiver::Status(const std::string& text) {
    if (events_.status) events_.status(text);
}

ArchiveCatalogue* PageArchiver::Catalogue(std::string* why) {
    if (!catalogue_) {
        try {
            catalogue_ = std::make_unique<ArchiveCatalogue>(settings_.archiveRoot);
        } catch (const std::runtime_error& e) {
            if (why) *why = e.what();
            return nullptr;
        }
    }
    return catalogue_.get();
}

}  // namespace vorlan
