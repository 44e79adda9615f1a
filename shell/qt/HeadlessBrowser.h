// The engine without a window, for --archive and the crawl's workers: one
// engine page in its profile, no widgets, and the page archiver driving it.
// What the window would show goes to the streams: the status texts to
// onStatus, in the order the window shows them, and the texts of its
// message boxes to standard error.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/qt/QtWebBrowser.h"
#include "shell/PageArchiver.h"
#include "shell/qt/Engine.h"
#include "shell/qt/PageSizeGuard.h"

namespace vorlan {

class HeadlessBrowser : public IWebBrowserEvents {
  public:
    explicit HeadlessBrowser(const AppOptions& options);
    ~HeadlessBrowser() override;

    // Archives url (an archived page is skipped when skipArchived); done is
    // told how it ended, from the event loop; nothing when the road took
    // longer than it may (options.waits.pageMs), and was given up.
    void Archive(const std::string& url, bool skipArchived,
                 std::function<void(const std::optional<SaveOutcome>&)> done);

    std::function<void(const std::string&)> onStatus;

    const AppSettings& settings() const { return session_.settings(); }
    PageArchiver& archiver() { return *archiver_; }
    QtWebBrowser& page() { return *page_; }
    int pageWaitMs() const { return pageWaitMs_; }

    // The page's notifications, as the window takes them.
    void BeforeNavigate2(const BrowserObject& pDisp, const std::string& URL) override;
    void DocumentComplete(const BrowserObject&, const std::string&) override {}
    void ProgressChange(std::int32_t, std::int32_t) override {}
    void StatusTextChange(const std::string&) override {}

  private:
    void StartWhenSettled(const std::string& url, bool skipArchived, int road);
    void Status(const std::string& text);
    void Ended(const std::optional<SaveOutcome>& outcome);

    EngineSession session_;  // first: it outlives the page
    std::unique_ptr<QtWebBrowser> page_;
    std::unique_ptr<PageSizeGuard> sizeGuard_;
    SystemClock clock_;
    std::unique_ptr<PageArchiver> archiver_;
    int pageWaitMs_;
    QTimer giveUp_;
    std::function<void(const std::optional<SaveOutcome>&)> done_;  // of the road under way
    int roads_ = 0;
};

// A message box's text as a run without a window says it.
void TellOnStandardError(const std::string& text);

}  // namespace vorlan
