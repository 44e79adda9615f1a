// The main window's state and handlers: start-up, the address box and
// buttons, the browser's notifications, the save controller and the offline
// stage. The controls and the two browsers are reached through interfaces,
// so the whole road of a page runs in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SaveFolderLock.h"
#include "platform/Waits.h"
#include "platform/WebBrowser.h"
#include "rewriter/cVORLAN.h"
#include "shell/FormView.h"
#include "shell/SaveOutcome.h"
#include "site/cIE.h"
#include "siteindex/ArchiveCatalogue.h"
#include "siteindex/cMakeIndexQueries.h"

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
    std::function<void(const CatalogueEntry&)> recordEntry = {};
    Waits waits = {};  // of the settings store and the save lock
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

    // Whether a save run is under way (it may have yielded).
    bool Saving() const { return running_; }
    // An automatic save writes a page archived before anew, its older
    // offline copy replaced only by a whole new one (a refresh of a page
    // that changed).
    void SetSaveArchivedAgain(bool again) { saveArchivedAgain_ = again; }
    cIE* IE() const { return ie_.get(); }
    // The archive's catalogue, opened when first wanted; null while there
    // is no archive, or when it cannot be kept (the reason in `why`).
    ArchiveCatalogue* Catalogue(std::string* why = nullptr);
    cVORLAN* BWSR() const { return bwsr_.get(); }

  private:
    // Runs the save controller now, or once the running one has ended; of
    // the requests made meanwhile only the latest is kept.
    void RequestSave(bool fromButton);
    void SaveCurrentDocument();
    void RunOfflineStage();
    void SetStatus(const std::string& text) { view_.setLblStatus(text); }
    void RecordInCatalogue();
    void Finish(SaveOutcome outcome);

    IForm1View& view_;
    IWebBrowser& wb1_;
    IWebBrowser& wb2_;
    const IClock& clock_;
    Form1Settings settings_;
    std::unique_ptr<cVORLAN> bwsr_;
    std::unique_ptr<cIE> ie_;
    std::unique_ptr<cMakeIndexQueries> indexQueries_;
    std::unique_ptr<ArchiveCatalogue> catalogue_;
    std::string ownTitle_, pageAddress_;
    std::string lastError_;  // the message of this run's last failure
    SaveFolderLock saveLock_;
    bool running_ = false;
    bool saveArchivedAgain_ = false;
    enum class Waiting { kNone, kAutomatic, kButton } waiting_ = Waiting::kNone;
};

}  // namespace vorlan
