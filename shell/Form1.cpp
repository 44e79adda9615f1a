#include "shell/Form1.h"

#include "platform/files/Module1.h"

namespace vorlan {

Form1::Form1(IForm1View& view, IWebBrowser& webBrowser1, IWebBrowser& webBrowser2,
             const IClock& clock, Form1Settings settings)
    : view_(view),
      wb1_(webBrowser1),
      wb2_(webBrowser2),
      clock_(clock),
      settings_(std::move(settings)) {}

Form1::~Form1() {
    wb1_.SetEvents(nullptr);
}

void Form1::Form_Load() {
    OnlineSaveFailed = kFalse;
    OfflineSaveFailed = kFalse;
    ArchiveArmed = kFalse;
    HalfLoaded = kFalse;
    SavePending = kFalse;
    ArchiverEvents events;
    events.status = [this](const std::string& text) {
        CopyRunState();
        SetStatus(text);
    };
    events.saveError = [this](const std::string& m) { IE_SaveError(m); };
    events.loadError = [this](const std::string& m) { BWSR_LoadError(m); };
    events.message = [this](const std::string& text) { view_.MsgBox(text); };
    events.done = [this](const SaveOutcome& o) { RunEnded(o); };
    ArchiverSettings archiving{settings_.archiveRoot, settings_.registryStore,
                               settings_.cacheReader, settings_.catalogue,
                               settings_.recordEntry, settings_.waits};
    archiving.prepareCatalogue = settings_.prepareCatalogue;
    archiving.stageEntry = settings_.stageEntry;
    archiver_ = std::make_unique<PageArchiver>(wb1_, &wb2_, clock_, std::move(archiving),
                                               std::move(events));
    wb1_.SetEvents(this);
    for (int i = 0; i < 3; ++i) Yield();
    // Not in the midst of another instance's save on this store, which reads
    // the save folder: written once that save has ended (or the wait has).
    archiver_->SetSaveFolderWhenFree(settings_.archiveRoot);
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
        const bool sameSite = !archiver_->IE()->IsExternal(site, target);
        if (sameSite && pDisp.defaultValue == wb1_.DefaultValue()) CurrentURL = target;
    }
    SetStatus(kGettingText);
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
    SetStatus(kReadyText);
    view_.setStatusPanel1("Ready.");
    RequestSave(false);
}

bool Form1::Saving() const {
    return (archiver_ && archiver_->Busy()) || waiting_ != Waiting::kNone;
}

void Form1::RequestSave(bool fromButton) {
    if (archiver_->Busy()) {
        // Runs on one locator and rewriter must not interleave: this one
        // waits for the end.
        waiting_ = fromButton ? Waiting::kButton : Waiting::kAutomatic;
        return;
    }
    StartRun(fromButton);
}

void Form1::StartRun(bool fromButton) {
    buttonRun_ = fromButton;
    if (fromButton) view_.setCmdSaveEnabled(false);
    SaveCurrentDocument();
}

void Form1::SaveCurrentDocument() {
    OnlineSaved = kFalse;
    view_.setTxtURL(CurrentURL);
    // the Save button's state: a save from it saves again, an automatic one
    // skips a page archived before
    archiver_->Save(view_.txtURL(), view_.cmdSaveEnabled());
}

void Form1::RunEnded(const SaveOutcome& outcome) {
    CopyRunState();
    // each failure flag is cleared by the report that consumes it
    if (outcome.kind == SaveOutcome::Kind::kSaved ||
        outcome.kind == SaveOutcome::Kind::kAlreadyArchived ||
        outcome.kind == SaveOutcome::Kind::kOfflineSaveFailed)
        OfflineSaveFailed = kFalse;
    else
        OnlineSaveFailed = kFalse;
    if (onOutcome) onOutcome(outcome);
    if (buttonRun_) view_.setCmdSaveEnabled(true);
    if (waiting_ == Waiting::kNone) return;
    const bool button = waiting_ == Waiting::kButton;
    waiting_ = Waiting::kNone;
    StartRun(button);
}

void Form1::CopyRunState() {
    const PageArchiver& a = *archiver_;
    Root = a.Root;
    Protocol = a.Protocol;
    NetRoot = a.NetRoot;
    PTRPath = a.PTRPath;
    Page = a.Page;
    ARCRoot = a.ARCRoot;
    OnlineSaved = a.OnlineSaved ? kTrue : kFalse;
    PageLinks = a.PageLinks;
    Indeces = a.Indeces;
    IndexQueries = a.IndexQueries;
    FolderLinks = a.FolderLinks;
}

void Form1::BWSR_LoadError(const std::string& ErrMsg) {
    OfflineSaveFailed = kTrue;
    view_.MsgBox(ErrMsg);
}

void Form1::IE_SaveError(const std::string& ErrMsg) {
    OnlineSaveFailed = kTrue;
    view_.MsgBox(ErrMsg);
}

}  // namespace vorlan
