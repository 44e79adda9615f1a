// The program with its window: the engine session, the two browsers in the
// window's views, the window and its handlers, and the Archive menu's work.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/QtWebBrowser.h"
#include "shell/Form1.h"
#include "shell/qt/AddressCompleter.h"
#include "shell/qt/ArchiveDialogs.h"
#include "shell/qt/Engine.h"
#include "shell/qt/MainWindow.h"
#include "shell/qt/OfflineReading.h"
#include "shell/qt/Options.h"

namespace vorlan {

class WebVorlanApp {
  public:
    explicit WebVorlanApp(const AppOptions& options);
    ~WebVorlanApp();

    // Shows the window and runs its start-up.
    void Start();

    // For the tests of the window: the road of one address as a user takes
    // it, typed into the address box, Enter, then the page's notifications,
    // until the save run has ended. Returns the final status line;
    // messageShown tells whether a message box came up meanwhile.
    std::string ArchiveOne(const std::string& url, int timeoutMs, bool* messageShown);
    // How the last save run ended; nothing when ArchiveOne timed out.
    const std::optional<SaveOutcome>& lastOutcome() const { return lastOutcome_; }
    // For the tests: lets the event loop run until done() or the time is up.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);

    // The Archive menu's work. ReadOffline opens the archived copy of the
    // page shown, else the site's archived front page, and returns its path;
    // with neither it shows the catalogue and returns "".
    std::string ReadOffline();
    // The catalogue's window, not yet shown; null (and a message) when
    // there is no archive to list.
    std::unique_ptr<ArchivedPagesDialog> ArchivedPages();
    std::unique_ptr<SettingsDialog> Settings();
    // Shows an offline copy in the main browser; once it has loaded, the
    // address box holds the page's web address and panel 1 says which copy
    // it is (note, when given, in place of that).
    void OpenOffline(const std::string& path, const std::string& note = "");
    OfflineReading& offline() { return *offline_; }
    AddressCompleter& completer() { return *completer_; }
    // Rebuilds the catalogue when it is missing, damaged, older, or was
    // never filled from the tree, with a progress window when shown.
    void RebuildCatalogueIfNeeded();
    // Returns once every archived page handed to the catalogue is in it.
    void FlushCatalogue() { session_->catalogueWriter().Flush(); }

    MainWindow& window() { return *window_; }
    Form1& form() { return *form_; }
    QtWebBrowser& browser1() { return *browser1_; }
    QtWebBrowser& browser2() { return *browser2_; }
    const AppSettings& settings() const { return session_->settings(); }

  private:
    void OfflineFallback(const std::string& url);
    // Tells what opening the window's catalogue did (a foreign file set aside).
    void ShowCatalogueNote();

    bool unattended_;
    std::unique_ptr<MainWindow> window_;  // before the session: told of the catalogue's trouble
    std::unique_ptr<EngineSession> session_;
    std::unique_ptr<QtWebBrowser> browser1_, browser2_;
    SystemClock clock_;
    std::unique_ptr<Form1> form_;
    std::unique_ptr<OfflineReading> offline_;
    AddressCompleter* completer_ = nullptr;  // the address box's
    std::optional<SaveOutcome> lastOutcome_;
    int messages_ = 0;
};

// Opens folder in the desktop's file manager (xdg-open) with the user's
// own environment; false when it could not be started.
bool OpenInFileManager(const std::string& folder);

}  // namespace vorlan
