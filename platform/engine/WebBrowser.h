// What the window asks of a browser component, and the four notifications
// it raises; the page archiver drives it through its engine port. The Qt
// WebEngine adapter and the scripted fake of the tests both implement it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/EnginePort.h"
#include "platform/engine/HTMLDocument.h"

namespace vorlan {

constexpr std::int32_t OLECMDID_SAVEAS = 4;
constexpr std::int32_t OLECMDEXECOPT_DODEFAULT = 0;
constexpr std::int32_t OLECMDF_SUPPORTED_ENABLED = 3;

// The object that raised a notification, known by its default value: the
// top-level page of a browser, or one of its frames.
struct BrowserObject {
    std::string defaultValue;
};

class IWebBrowserEvents {
  public:
    virtual ~IWebBrowserEvents() = default;
    virtual void BeforeNavigate2(const BrowserObject& pDisp, const std::string& URL) = 0;
    virtual void DocumentComplete(const BrowserObject& pDisp, const std::string& URL) = 0;
    virtual void ProgressChange(std::int32_t Progress, std::int32_t ProgressMax) = 0;
    virtual void StatusTextChange(const std::string& Text) = 0;
};

class IWebBrowser : public IEnginePort {
  public:
    virtual ~IWebBrowser() = default;

    virtual void SetEvents(IWebBrowserEvents* events) = 0;
    virtual void Navigate(const std::string& URL) = 0;
    virtual void Navigate2(const std::string& path) = 0;  // a local file
    virtual void GoBack() = 0;
    virtual void GoHome() = 0;
    virtual void SetSilent(bool silent) = 0;
    virtual IHTMLDocument* Document() = 0;
    // False while Document() would still wait for the file last opened with
    // Navigate2 to be read.
    virtual bool DocumentReady() const { return true; }
    virtual std::string LocationURL() const = 0;
    virtual std::string LocationName() const = 0;
    // OLECMDID_SAVEAS: OLECMDF_SUPPORTED_ENABLED when the page can be saved now.
    virtual std::int32_t QueryStatusWB(std::int32_t cmdID) const = 0;
    // The default value of the browser's own top-level object.
    virtual std::string DefaultValue() const = 0;

    bool can_save() const override {
        return QueryStatusWB(OLECMDID_SAVEAS) == OLECMDF_SUPPORTED_ENABLED;
    }
    std::string address() const override { return LocationURL(); }
};

}  // namespace vorlan
