// The main window's state and handlers: start-up, the address box and
// buttons, the browser's notifications, and the save controller, which has
// the page archiver save and rewrite the page shown and keeps the window's
// flags and status line by what it tells. The controls and the two browsers
// are reached through interfaces, so the whole road of a page runs in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/WebBrowser.h"
#include "shell/FormView.h"
#include "shell/PageArchiver.h"
#include "shell/SaveOutcome.h"

namespace vorlan {

constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

struct Form1Settings {
    std::string archiveRoot;    // ends with the separator
    std::string registryStore;  // the settings store
    std::string homeAddress;    // shown in the address box at start
    cVORLAN::CacheReaderFactory cacheReader;
    bool catalogue = true;  // record each offline copy in the archive's catalogue
    // Takes the entries to record, when another than the form records them.
    std::function<void(const CatalogueEntry&, std::string html)> recordEntry = {};
    Waits waits = {};  // of the settings store and the save lock
    // Told as a save begins and as its rewrite does (see ArchiverSettings).
    std::function<void()> prepareCatalogue = {};
    std::function<void(const std::string& title, std::shared_ptr<const HtmlTags> tags)> stageEntry =
        {};
};

class Form1 : public IWebBrowserEvents {
  public:
    Form1(IForm1View& view, IWebBrowser& webBrowser1, IWebBrowser& webBrowser2, const IClock& clock,
          Form1Settings settings);
    ~Form1() override;

    void Form_Load();
    void txtURL_KeyPress(int KeyAscii);
    void cmdRefresh_Click();
    void cmdBack_Click();
    void cmdSave_Click();

    void BeforeNavigate2(const BrowserObject& pDisp, const std::string& URL) override;
    void DocumentComplete(const BrowserObject& pDisp, const std::string& URL) override;
    void ProgressChange(std::int32_t Progress, std::int32_t ProgressMax) override;
    void StatusTextChange(const std::string& Text) override;

    void BWSR_LoadError(const std::string& ErrMsg);
    void IE_SaveError(const std::string& ErrMsg);

    // The window's state, as the save controller keeps it.
    std::string CurrentURL;
    std::string Root, Protocol, NetRoot, PTRPath, Page, ARCRoot;
    std::int16_t ArchiveArmed = kFalse;
    std::int16_t SavePending = kFalse;
    std::int16_t HalfLoaded = kFalse;
    std::int16_t OnlineSaved = kFalse;
    std::int16_t OnlineSaveFailed = kFalse;
    std::int16_t OfflineSaveFailed = kFalse;
    std::vector<std::string> PageLinks;
    std::vector<std::string> Indeces;
    // Of the last page archived: its index queries ("|" after each), and its
    // links to folders of the site (addresses ending with "/").
    std::string IndexQueries;
    std::vector<std::string> FolderLinks;

    // Told how each save run ended, as its last status line is shown.
    std::function<void(const SaveOutcome&)> onOutcome;

    // Whether a save run is under way, or one asked for is waiting for it.
    bool Saving() const;
    // After Form_Load.
    cIE* IE() const { return archiver_->IE(); }
    cVORLAN* BWSR() const { return archiver_->BWSR(); }
    // The archive's catalogue, opened when first wanted; null while there
    // is no archive, or when it cannot be kept (the reason in `why`).
    ArchiveCatalogue* Catalogue(std::string* why = nullptr) { return archiver_->Catalogue(why); }

  private:
    // Runs the save controller now, or once the running one has ended; of
    // the requests made meanwhile only the latest is kept.
    void RequestSave(bool fromButton);
    void StartRun(bool fromButton);
    // The run's first steps; the archiver takes it from there, and RunEnded
    // sees it end.
    void SaveCurrentDocument();
    void RunEnded(const SaveOutcome& outcome);
    // The archiver's results, as the window keeps its own copies of them.
    void CopyRunState();
    void SetStatus(const std::string& text) { view_.setLblStatus(text); }

    IForm1View& view_;
    IWebBrowser& wb1_;
    IWebBrowser& wb2_;
    const IClock& clock_;
    Form1Settings settings_;
    std::unique_ptr<PageArchiver> archiver_;
    bool buttonRun_ = false;  // the run under way was started by the Save button
    enum class Waiting { kNone, kAutomatic, kButton } waiting_ = Waiting::kNone;
};

}  // namespace vorlan
