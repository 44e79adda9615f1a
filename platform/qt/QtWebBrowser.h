// The browser component on Qt WebEngine: one engine page behind IWebBrowser
// and the archiver's engine port, shown in a view in the window and in none
// in a run without a window. It answers the port when the engine has, by
// its signals, and never waits in an event loop of its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEnginePage>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/RequestRules.h"
#include "platform/engine/WebBrowser.h"
#include "platform/files/Waits.h"
#include "platform/html/SavedCopy.h"

class QWebEngineLoadingInfo;
class QWebEngineView;

namespace vorlan {

class QtWebBrowser;
struct PageAnswer;

// Raises before-navigate for every frame and keeps the page silent when asked.
class VorlanPage : public QWebEnginePage {
    Q_OBJECT
  public:
    VorlanPage(QWebEngineProfile* profile, QtWebBrowser* owner);
    bool silent = false;
    // With nobody to answer a script's dialog (a headless run): told what it
    // said, and it is answered at once, OK for an alert, cancel for a
    // confirmation, an empty answer for a prompt; no file is chosen.
    std::function<void(const std::string& kind, const std::string& text)> onDialog;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl&, const QString&) override;
    bool javaScriptConfirm(const QUrl&, const QString&) override;
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

  private:
    QtWebBrowser* owner_;
};

// The address a typed text opens, as a browser takes it (www.example.com/
// is http); invalid when the text is no address at all ("two words", a web
// address without a host).
QUrl TypedAddress(const std::string& typed);

// The window's two browsers: the one the reader sees, and the hidden one that
// opens each saved copy, whose document is read from the saved file.
enum class BrowserRole { kMain, kSavedCopy };

// A page's navigation the browser refused is put to rest by the engine
// within this time, however busy the machine.
constexpr std::chrono::milliseconds kRefusalSettlesWithin{10000};

class QtWebBrowser : public QObject, public IWebBrowser {
    Q_OBJECT
  public:
    // view: where the page is shown; null for none. registryStore: where
    // "Start Page" is read. role kSavedCopy: Document() answers from the
    // file last opened with Navigate2, parsed, as the hidden second browser
    // does.
    QtWebBrowser(QWebEngineView* view, QWebEngineProfile* profile, std::string name,
                 std::string registryStore, std::string homeAddress, BrowserRole role);
    ~QtWebBrowser() override;

    void SetEvents(IWebBrowserEvents* events) override { events_ = events; }
    void Navigate(const std::string& URL) override;
    void Navigate2(const std::string& path) override;
    void GoBack() override;
    void GoHome() override;
    void SetSilent(bool silent) override;
    IHTMLDocument* Document() override;
    bool DocumentReady() const override;
    std::string LocationURL() const override;
    std::string LocationName() const override;
    std::int32_t QueryStatusWB(std::int32_t cmdID) const override;
    std::string DefaultValue() const override { return name_; }
    std::string LoadFailure() const { return loadFailure_; }

    // The engine port.
    void load(const std::string& url, std::function<void(const LoadResult&)> done) override;
    std::string load_failure() const override { return loadFailure_; }
    std::string loaded_title() const override;
    std::string title() const override;
    void set_title(const std::string& title) override;
    void save_complete_page(const std::string& path,
                            std::function<void(const SaveResult&)> done) override;
    void style_sheets(std::function<void(Addresses)> done) override;
    void resource_addresses(std::function<void(Addresses)> done) override;
    void links(std::function<void(Addresses)> done) override;
    void post(std::function<void()> step) override;
    void post_after(std::chrono::milliseconds after, std::function<void()> step) override;

    QWebEngineView* view() const { return view_; }  // null without one
    QWebEnginePage* page() const { return page_; }
    // A load under way, or asked for a moment ago and not begun yet (the
    // engine says nothing of an address it refuses), or a page's navigation
    // just refused that the engine has not yet put to rest.
    bool IsLoading() const;
    // How many loads of this browser have begun so far.
    int loadsStarted() const { return loadsStarted_; }
    // A page that could not be loaded (no network, name not resolved, proxy
    // down, a 5xx answer): called with the address asked for.
    std::function<void(const std::string& url)> onLoadFailed;
    // Each load as it begins (the address) and ends (whether it brought a
    // page; else why not), told after the browser's own events.
    std::function<void(const std::string& url)> onLoadBegun;
    std::function<void(bool ok, const std::string& failure)> onLoadEnded;
    // Asked as each load ends: a reason makes what it brought no page, as
    // if the load had failed for it; "" lets it be.
    std::function<std::string()> refuseLoad;
    // A start page for this run that the "Start Page" setting does not override.
    void SetStartPage(const std::string& address) { startPage_ = address; }
    // How long a save waits for the engine to write the page.
    void SetSaveWait(int ms) { saveWaitMs_ = ms; }
    // A load the engine takes begins within this time of being asked for.
    void SetLoadBeginWait(int ms) { loadBeginWait_ = std::chrono::milliseconds(ms); }
    // For the hidden browser of a run without a window: the saved copy is
    // read from its file and not shown, so the engine need not load it.
    void ShowSavedCopies(bool show) { showSavedCopies_ = show; }
    // See VorlanPage::onDialog.
    void AnswerDialogs(std::function<void(const std::string&, const std::string&)> tell) {
        page_->onDialog = std::move(tell);
    }

    void RaiseBeforeNavigate(const QUrl& url, bool isMainFrame);
    // Local files a page may open in this browser: none outside bounds,
    // which outlive the browser. Without bounds, any.
    void KeepPagesWithin(const FileBounds* bounds) { bounds_ = bounds; }
    // Whether a page's own navigation to url is refused; the status text
    // then says why.
    bool RefusesPage(const QUrl& url);

  private:
    class LiveDocument;
    class PageSave;
    void EndLoad(const LoadResult& result);
    void Started();
    bool RefusedLoad(const QWebEngineLoadingInfo& info);
    // A load has ended, ok when it brought a page; else failure says why, and
    // unreachable when the site could not be reached or failed (a 5xx).
    void Finished(bool ok, const std::string& failure, bool unreachable);

    std::string ReadSetting(const char* name, const std::string& fallback) const;

    QWebEngineView* view_;
    VorlanPage* page_;
    std::string name_;
    std::string registryStore_;
    std::string homeAddress_;
    bool savedCopyDocument_;  // the hidden browser's role
    IWebBrowserEvents* events_ = nullptr;
    bool loading_ = false;
    int loadsStarted_ = 0;
    std::chrono::steady_clock::time_point asked_{};  // the last Navigate
    bool loaded_ = false;
    std::unique_ptr<LiveDocument> live_;
    // asked as the page finishes loading, so the answer is in by the time
    // the rewrite wants it
    std::shared_ptr<PageAnswer> styleSheets_;
    SavedCopy savedCopy_;
    std::string startPage_;
    std::function<void(const LoadResult&)> loadDone_;  // of the load asked last
    int loadAskedAt_ = 0;                              // loadsStarted_ then
    int loadsAsked_ = 0;
    PageSave* save_ = nullptr;  // the last save asked for
    bool showSavedCopies_ = true;
    int saveWaitMs_ = Waits{}.engineSaveMs;  // how long a save may take
    std::chrono::milliseconds loadBeginWait_{Waits{}.loadBeginMs};
    std::string desktopDownloads_;  // the desktop's download folder, "" for none
    bool downloadsMissingAtStart_ = false;
    std::string loadFailure_;
    const FileBounds* bounds_ = nullptr;
    std::string refusal_;        // why the page's last navigation was refused
    std::vector<QUrl> refused_;  // the addresses refused since the engine last settled
    bool refusedStarted_ = false;
    std::chrono::steady_clock::time_point refusedAt_{};  // the last, still unsettled
};

}  // namespace vorlan
