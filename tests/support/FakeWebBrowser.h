// A browser component scripted by the test: it loads pages of a made-up site
// by raising the notifications in the order the real engine raises them, and
// its save writes <title>.htm with <title>_files/ into "Save Directory".
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Module1.h"
#include "platform/SaveRules.h"
#include "platform/WebBrowser.h"
#include "platform/cParsedDocument.h"
#include "platform/cRegistry.h"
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
    std::function<void()> duringSave;      // runs inside ExecWB, as the engine's yields allow
    std::function<void()> beforeSave;      // runs inside ExecWB before the save reads its folder
    std::function<void(const std::string&)> onNavigate2;
    bool saveEnabled = true;
    int saves = 0;
    std::string saveFailure;  // when set, the save fails so and writes nothing
    std::string loadFailure;  // LoadFailure()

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
    std::int32_t QueryStatusWB(std::int32_t cmd) override {
        return cmd == OLECMDID_SAVEAS && saveEnabled && !location_.empty()
                   ? OLECMDF_SUPPORTED_ENABLED
                   : 0;
    }
    void ExecWB(std::int32_t cmd, std::int32_t) override {
        if (cmd != OLECMDID_SAVEAS) return;
        ++saves;
        if (beforeSave) beforeSave();
        Save();
        // the engine has taken the page; the window runs on while it writes
        if (duringSave) {
            auto hook = std::move(duringSave);
            duringSave = nullptr;
            hook();
        }
    }
    void Save() {
        lastSave_ = {};
        const std::optional<std::string> where = SaveBase(store_, live_.Title);
        if (!where) return;  // the engine's save fails
        const std::string& base = *where;
        if (!saveFailure.empty()) {
            lastSave_.failure = saveFailure;
            return;
        }
        const FakePage& page = site[location_];
        std::string html = "<!DOCTYPE html>\r\n<!-- saved from url=(0040)" + location_ +
                           " -->\r\n<html><head><meta charset=\"utf-8\"><title>" + live_.Title +
                           "</title></head>\r\n<body>\r\n" + page.body + "\r\n</body></html>";
        WriteTextFile(base + ".htm", CrLfText(html));
        if (!page.resources.empty()) {
            std::filesystem::create_directories(base + "_files");
            for (auto& [file, bytes] : page.resources)
                WriteTextFile(base + "_files/" + file, bytes);
        }
        lastSave_ = {true, base + ".htm", ""};
    }
    std::string DefaultValue() const override { return name_; }
    SaveResult LastSave() const override { return lastSave_; }
    std::string LoadFailure() const override { return loadFailure; }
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
    SaveResult lastSave_;
};

}  // namespace vorlan::test
