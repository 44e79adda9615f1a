#include "shell/Form1.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/Module1.h"

namespace vorlan {

std::optional<IClock::TimePoint> SystemClock::ModifiedTime(const std::string& path) const {
    struct stat st;
    if (::stat(ResolveCase(path).c_str(), &st) != 0) return std::nullopt;
    auto since =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

Form1::Form1(IForm1View& view, IWebBrowser& webBrowser1, IWebBrowser& webBrowser2,
             const IClock& clock, Form1Settings settings)
    : view_(view),
      wb1_(webBrowser1),
      wb2_(webBrowser2),
      clock_(clock),
      settings_(std::move(settings)),
      saveLock_(settings_.registryStore) {}

Form1::~Form1() {
    wb1_.SetEvents(nullptr);
}

void Form1::Form_Load() {
    OnlineSaveFailed = kFalse;
    OfflineSaveFailed = kFalse;
    ArchiveArmed = kFalse;
    HalfLoaded = kFalse;
    SavePending = kFalse;
    bwsr_ = std::make_unique<cVORLAN>(settings_.cacheReader);
    bwsr_->LoadError = [this](const std::string& m) { BWSR_LoadError(m); };
    ie_ = std::make_unique<cIE>(settings_.archiveRoot, settings_.registryStore, settings_.waits);
    ie_->SaveError = [this](const std::string& m) { IE_SaveError(m); };
    ie_->RecordedAddress = [this](const std::string& path) -> std::string {
        if (!settings_.catalogue) return {};
        try {
            if (ArchiveCatalogue* c = Catalogue()) return c->AddressOf(path);
        } catch (const std::exception&) {
            // a catalogue that cannot be read tells nothing
        }
        return {};
    };
    indexQueries_ = std::make_unique<cMakeIndexQueries>();
    wb1_.SetEvents(this);
    for (int i = 0; i < 3; ++i) Yield();
    // Not in the midst of another instance's save on this store, which reads
    // the save folder: written once that save has ended (or the wait has).
    const bool held =
        saveLock_.Acquire(std::chrono::milliseconds(settings_.waits.saveLockMs)).empty();
    ie_->setPTR(settings_.archiveRoot);
    if (held) saveLock_.Release();
    for (int i = 0; i < 3; ++i) Yield();
    wb1_.GoHome();
    wb2_.SetSilent(true);
    RemoveScriptsFilter = kFalse;
    view_.setTxtURL(settings_.homeAddress);
    if (!IsFolder(settings_.archiveRoot)) {
        // the root's own parents too (a first run on a fresh home folder)
        try {
            CreateFolders(settings_.archiveRoot);
        } catch (const FileError&) {
            // the first save says why its folders cannot be made
        }
    }
}

void Form1::txtURL_KeyPress(int KeyAscii) {
    if (KeyAscii != 13) return;
    OnlineSaveFailed = kFalse;
    OfflineSaveFailed = kFalse;
    ArchiveArmed = kTrue;
    CurrentURL = view_.txtURL();
    wb1_.Navigate(view_.txtURL());
    view_.setProgressValue(0);
    view_.setStatusPanel1("");
    SetStatus(" ");
}

void Form1::cmdRefresh_Click() {
    OnlineSaveFailed = kFalse;
    OfflineSaveFailed = kFalse;
    wb1_.Navigate(view_.txtURL());
    view_.setProgressValue(0);
    view_.setStatusPanel1("");
    SetStatus(" ");
}

void Form1::cmdBack_Click() {
    wb1_.GoBack();
}

void Form1::cmdSave_Click() {
    RequestSave(true);
}

void Form1::BeforeNavigate2(const BrowserObject& pDisp, const std::string& URL) {
    std::string target = Trim(URL);
    if (auto q = target.find('?'); q != std::string::npos) target.erase(q);
    if (ArchiveArmed) {
        std::string site = view_.txtURL();
        const bool sameSite = !ie_->IsExternal(site, target);
        if (sameSite && pDisp.defaultValue == wb1_.DefaultValue()) CurrentURL = target;
    }
    SetStatus(" Gettting document via HTTP ");
    if (ArchiveArmed) SavePending = kTrue;
}

void Form1::ProgressChange(std::int32_t Progress, std::int32_t ProgressMax) {
    if (ProgressMax == 0 ||
        (static_cast<double>(Progress) / static_cast<double>(ProgressMax) > 0.5 && SavePending)) {
        HalfLoaded = kTrue;
        SetStatus(" ");
    }
    view_.setProgress(ProgressMax, Progress);
}

void Form1::StatusTextChange(const std::string& Text) {
    view_.setStatusPanel1(Text);
}

void Form1::DocumentComplete(const BrowserObject& pDisp, const std::string& URL) {
    if (!(URL == wb1_.LocationURL() && pDisp.defaultValue == wb1_.DefaultValue() && HalfLoaded))
        return;
    SetStatus(view_.lblStatus() + " .");
    if (!SavePending) return;
    SavePending = kFalse;
    view_.setCaption(wb1_.LocationName() + "-" + URL);
    CurrentURL = wb1_.LocationURL();
    HalfLoaded = kFalse;
    SetStatus(" Document ready.");
    view_.setStatusPanel1("Ready.");
    RequestSave(false);
}

void Form1::RequestSave(bool fromButton) {
    if (running_) {
        // The yields of a run let this request arrive; runs on one locator
        // and rewriter must not interleave, so it waits for the end.
        waiting_ = fromButton ? Waiting::kButton : Waiting::kAutomatic;
        return;
    }
    running_ = true;
    for (bool button = fromButton;;) {
        if (button) view_.setCmdSaveEnabled(false);
        SaveCurrentDocument();
        if (button) view_.setCmdSaveEnabled(true);
        if (waiting_ == Waiting::kNone) break;
        button = waiting_ == Waiting::kButton;
        waiting_ = Waiting::kNone;
    }
    running_ = false;
}

void Form1::SaveCurrentDocument() {
    OnlineSaved = kFalse;
    view_.setTxtURL(CurrentURL);
    std::string address = view_.txtURL();
    // taken before the locator renames the document after the page
    // A page that failed to load (no network, a server error) is no page:
    // nothing is archived and no folder made for it.
    lastError_.clear();
    pageAddress_ = StripUserInfo(address);
    if (wb1_.QueryStatusWB(OLECMDID_SAVEAS) != OLECMDF_SUPPORTED_ENABLED) {
        const std::string why = wb1_.LoadFailure();
        Finish({SaveOutcome::Kind::kOnlineSaveFailed, "",
                why.empty() ? "the page did not load" : why});
        return;
    }
    ownTitle_ = wb1_.Document()->LoadedTitle();
    // held until the save that reads the save folder has ended
    if (const std::string why =
            saveLock_.Acquire(std::chrono::milliseconds(settings_.waits.saveLockMs));
        !why.empty()) {
        Finish({SaveOutcome::Kind::kOnlineSaveFailed, "", why});
        return;
    }
    ARCRoot = ie_->SetIESavePTR(wb1_.Document(), address);
    Root = ie_->Root;
    Protocol = ie_->Protocol;
    NetRoot = ie_->NetRoot;
    PTRPath = ie_->PTRPath;
    Page = ie_->Page;
    if (ie_->Rejected()) {
        // not a web address, or one that cannot be archived: nothing saved
        saveLock_.Release();
        ie_->ReleaseName();
        OnlineSaveFailed = kFalse;
        if (Root.empty() && lastError_.empty())
            Finish({SaveOutcome::Kind::kNotWebAddress, "", ""});
        else
            Finish({SaveOutcome::Kind::kRefused, "", lastError_});
        return;
    }

    const std::string offline = PTRPath + "/" + Page + ".html";
    if (FileExists(offline) && Page.find('?') == std::string::npos && view_.cmdSaveEnabled() &&
        !saveArchivedAgain_) {
        saveLock_.Release();
        ie_->ReleaseName();
        OfflineSaveFailed = kFalse;
        Finish({SaveOutcome::Kind::kAlreadyArchived, ResolveCase(offline), ""});
        return;
    }
    Yield();
    SetStatus(" Saving.");
    if (wb1_.QueryStatusWB(OLECMDID_SAVEAS) == OLECMDF_SUPPORTED_ENABLED)
        wb1_.ExecWB(OLECMDID_SAVEAS, OLECMDEXECOPT_DODEFAULT);
    const IClock::TimePoint now = clock_.Now();
    const SaveResult saved = wb1_.LastSave();
    saveLock_.Release();
    ie_->ReleaseName();  // the saved copy now tells whose the name is

    // Fresh: written less than 20 seconds from now, by the full date and time,
    // and by this run's own save, whole, into the folder chosen for the page.
    const std::string online = PTRPath + "/" + Page + ".htm";
    if (!saved.completed) {
        OnlineSaved = kFalse;
        if (!saved.failure.empty()) lastError_ = saved.failure;
    } else if (ResolveCase(saved.path) != ResolveCase(online)) {
        OnlineSaved = kFalse;
        lastError_ = "the browser saved the page as " + saved.path + ", not as " + online;
    } else if (FileExists(online)) {
        auto written = clock_.ModifiedTime(online);
        auto apart = written ? (now > *written ? now - *written : *written - now)
                             : IClock::TimePoint::duration::max();
        if (apart < std::chrono::seconds(20)) {
            OnlineSaved = kTrue;
            wb2_.Navigate2(online);
        } else {
            OnlineSaved = kFalse;
        }
    } else {
        OnlineSaved = kFalse;
    }
    Yield();
    if (!OnlineSaveFailed && OnlineSaved) {
        SetStatus(" Online Document Saved.");
    } else {
        OnlineSaveFailed = kFalse;
        if (!OnlineSaved) {
            Finish({SaveOutcome::Kind::kOnlineSaveFailed, "",
                    lastError_.empty() ? "the browser's save wrote no fresh copy" : lastError_});
            return;
        }
        SetStatus(" Online Document NOT Saved.");
    }
    RunOfflineStage();
}

void Form1::RunOfflineStage() {
    bwsr_->OwnTitle = ownTitle_;
    bwsr_->PageAddress = pageAddress_;
    bwsr_->LiveStyleSheets = wb1_.Document()->StyleSheetAddresses();
    bwsr_->LiveResources = wb1_.Document()->ResourceAddresses();
    PageLinks = bwsr_->openVORLAN(wb2_.Document(), Protocol, NetRoot, ARCRoot, PTRPath, Page);
    const std::string s = bwsr_->GetSiteIndeces(PageLinks, Root);
    Indeces = SplitAt(s, "~!~");
    IndexQueries = indexQueries_->MakeIndexQueries(Indeces, NetRoot);
    FolderLinks.clear();
    std::set<std::string_view> folders;
    for (const std::string& link : wb2_.Document()->links().items)
        if (EndsWith(link, "/") && folders.insert(link).second) FolderLinks.push_back(link);
    if (!OfflineSaveFailed && settings_.catalogue) RecordInCatalogue();
    Yield();
    if (!OfflineSaveFailed) {
        Finish({SaveOutcome::Kind::kSaved, ResolveCase(PTRPath + "/" + Page + ".html"), ""});
    } else {
        OfflineSaveFailed = kFalse;
        Finish({SaveOutcome::Kind::kOfflineSaveFailed, "", lastError_});
    }
}

void Form1::Finish(SaveOutcome outcome) {
    SetStatus(StatusText(outcome));
    outcome.address = pageAddress_;
    if (onOutcome) onOutcome(outcome);
}

ArchiveCatalogue* Form1::Catalogue(std::string* why) {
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

void Form1::RecordInCatalogue() {
    const std::string offline = PTRPath + "/" + Page + ".html";
    const std::string& root = settings_.archiveRoot;
    if (offline.compare(0, root.size(), root) != 0 || !FileExists(offline)) return;
    std::string why;
    try {
        CatalogueEntry e;
        e.address = pageAddress_;
        e.title = ownTitle_;
        e.site = Root;
        e.path = offline.substr(root.size());
        e.archived =
            std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch())
                .count();
        e.size = static_cast<std::int64_t>(std::filesystem::file_size(ResolveCase(offline)));
        if (settings_.recordEntry) {
            settings_.recordEntry(e);
            return;
        }
        if (ArchiveCatalogue* c = Catalogue(&why)) {
            c->Record(e);
            return;
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    // the page is archived all the same: the next reindex picks it up
    view_.MsgBox(CatalogueFailureMessage(why));
}

void Form1::BWSR_LoadError(const std::string& ErrMsg) {
    OfflineSaveFailed = kTrue;
    lastError_ = ErrMsg;
    view_.MsgBox(ErrMsg);
}

void Form1::IE_SaveError(const std::string& ErrMsg) {
    OnlineSaveFailed = kTrue;
    lastError_ = ErrMsg;
    view_.MsgBox(ErrMsg);
}

}  // namespace vorlan
