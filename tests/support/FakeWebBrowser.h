// A browser component scripted by the test: it loads pages of a made-up site
// by raising the notifications in the order the real engine raises them, and
// its save writes <title>.htm with <title>_files/ where it is told. It
// answers the archiver at once, and runs the steps handed to it at once
// too, unless told to keep them for the test to run (queue).
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/SaveRules.h"
#include "platform/engine/WebBrowser.h"
#include "platform/files/Module1.h"
#include "platform/html/cParsedDocument.h"
#include "platform/store/cRegistry.h"
#include "tests/support/FakeDocument.h"

namespace vorlan::test {

struct FakePage {
    std::string title;
    std::string body;  // what stands between <body> and </body>
    std::map<std::string, std::string> resources;
};

class FakeWebBrowser : public IWebBrowser {
  public:
    FakeWebBrowser(std::string name, std::string registryStore)
        : name_(std::move(name)), store_(std::move(registryStore)) {}

    std::map<std::string, FakePage> site;  // by address
    std::vector<std::string> navigated;    // Navigate, Navigate2, GoHome, GoBack in order
    std::function<void()> duringSave;      // runs while the engine saves, before it answers
    std::function<void()> duringPause;     // runs at each pause between two steps of a run
    std::function<void(const std::string&)> onNavigate2;
    Addresses styleSheets, resources;  // what the live page answers
    bool saveEnabled = true;
    int saves = 0;
    std::string saveFailure;  // when set, the save fails so and writes nothing
    std::string loadFailure;  // load_failure()
    // Steps handed over, and the answers to what is asked: kept in
    // pending for the test to run when queue is set (steps handed over for
    // later always), else run at once.
    bool queue = false;
    std::deque<std::function<void()>> pending;
    int stepsRun = 0;
    // Runs the step handed over first; false when there was none.
    bool RunNext() {
        if (pending.empty()) return false;
        auto step = std::move(pending.front());
        pending.pop_front();
        ++stepsRun;
        step();
        return true;
    }

    // The notifications of one top-level load of url, as the engine raises them.
    void Load(const std::string& url,
              std::vector<std::pair<int, int>> progress = {{30, 100}, {60, 100}, {100, 100}}) {
        if (events_) events_->BeforeNavigate2(BrowserObject{name_}, url);
        location_ = url;
        auto it = site.find(url);
        name = it == site.end() ? url : it->second.title;
        live_ = test::FakeDocument();
        live_.Title = name;
        for (auto [p, m] : progress)
            if (events_) events_->ProgressChange(p, m);
        if (events_) events_->DocumentComplete(BrowserObject{name_}, url);
    }
    std::string name;  // LocationName

    void SetEvents(IWebBrowserEvents* events) override { events_ = events; }
    void Navigate(const std::string& URL) override { navigated.push_back("Navigate " + URL); }
    void Navigate2(const std::string& path) override {
        navigated.push_back("Navigate2 " + path);
        savedCopy_ = path;
        doc_.reset();
        if (onNavigate2) onNavigate2(path);
    }
    void GoBack() override { navigated.push_back("GoBack"); }
    void GoHome() override { navigated.push_back("GoHome"); }
    void SetSilent(bool silent) override { silent_ = silent; }
    bool silent() const { return silent_; }
    IHTMLDocument* Document() override {
        if (savedCopy_.empty()) return &live_;
        if (!doc_) {
            try {
                doc_ = std::make_unique<cParsedDocument>(cParsedDocument::FromFile(savedCopy_));
            } catch (const FileError&) {
                doc_ = std::make_unique<cParsedDocument>("", "about:blank");
            }
        }
        return doc_.get();
    }
    test::FakeDocument& live() { return live_; }
    std::string LocationURL() const override { return location_; }
    std::string LocationName() const override { return name; }
    std::int32_t QueryStatusWB(std::int32_t cmd) const override {
        return cmd == OLECMDID_SAVEAS && saveEnabled && !location_.empty()
                   ? OLECMDF_SUPPORTED_ENABLED
                   : 0;
    }

    // The engine port.
    void load(const std::string& url, std::function<void(const LoadResult&)> done) override {
        Navigate(url);
        Answer([this, url, done] {
            Load(url);
            done(LoadResult{loadFailure.empty(), loadFailure});
        });
    }
    std::string load_failure() const override { return loadFailure; }
    std::string loaded_title() const override { return live_.LoadedTitle(); }
    std::string title() const override { return live_.Title; }
    void set_title(const std::string& t) override { live_.put_title(t); }
    void save_complete_page(const std::string& path,
                            std::function<void(const SaveResult&)> done) override {
        ++saves;
        const SaveResult saved = Save(path);
        // the engine has taken the page; the window runs on while it writes
        if (duringSave) {
            auto hook = std::move(duringSave);
            duringSave = nullptr;
            hook();
        }
        Answer([done, saved] { done(saved); });
    }
    void style_sheets(std::function<void(Addresses)> done) override {
        Answer([this, done] { done(styleSheets); });
    }
    void resource_addresses(std::function<void(Addresses)> done) override {
        Answer([this, done] { done(resources); });
    }
    void links(std::function<void(Addresses)> done) override {
        Answer([this, done] { done(live_.linkList); });
    }
    void post(std::function<void()> step) override {
        if (queue) {
            pending.push_back(std::move(step));
            return;
        }
        if (duringPause) duringPause();
        ++stepsRun;
        step();
    }
    // An answer that takes the engine a while: kept as a step when queue is set.
    void Answer(std::function<void()> answer) {
        if (queue)
            pending.push_back(std::move(answer));
        else
            answer();
    }
    void post_after(std::chrono::milliseconds, std::function<void()> step) override {
        pending.push_back(std::move(step));
    }

    SaveResult Save(const std::string& path) {
        if (!saveFailure.empty()) return {false, "", saveFailure};
        const std::string base = path.substr(0, path.size() - 4);  // without ".htm"
        const FakePage& page = site[location_];
        std::string html = "<!DOCTYPE html>\r\n<!-- saved from url=(0040)" + location_ +
                           " -->\r\n<html><head><meta charset=\"utf-8\"><title>" + live_.Title +
                           "</title></head>\r\n<body>\r\n" + page.body + "\r\n</body></html>";
        WriteTextFile(path, CrLfText(html));
        if (!page.resources.empty()) {
            std::filesystem::create_directories(base + "_files");
            for (auto& [file, bytes] : page.resources)
                WriteTextFile(base + "_files/" + file, bytes);
        }
        return {true, path, ""};
    }
    std::string DefaultValue() const override { return name_; }
    IWebBrowserEvents* events() const { return events_; }

  private:
    std::string name_;
    std::string store_;
    IWebBrowserEvents* events_ = nullptr;
    std::string location_;
    bool silent_ = false;
    test::FakeDocument live_;
    std::string savedCopy_;
    std::unique_ptr<cParsedDocument> doc_;
};

}  // namespace vorlan::test
