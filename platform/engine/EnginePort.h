// What the page archiver asks of the browser engine, each answer through a
// callback: the Qt adapter answers when the engine has, from the event
// loop, and never waits in a loop of its own; the tests' engine answers at
// once. Callbacks come on the thread that asked, never inside the call
// that asked unless the engine has the answer at hand.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vorlan {

// How a load of the page ended: ok when it brought a page; else why not,
// and whether the engine began it at all.
struct LoadResult {
    bool ok = false;
    std::string failure;
    bool began = true;
};

// How a complete-page save ended: completed, with the page's file where it
// wrote it, or failed with the reason ("" when it saved nothing at all: no
// folder or no safe title).
struct SaveResult {
    bool completed = false;
    std::string path;
    std::string failure;
};

using Addresses = std::vector<std::string>;

class IEnginePort {
  public:
    virtual ~IEnginePort() = default;

    // Opens url as the page; done once its load has ended. An address the
    // engine will not load ends so too, with the reason.
    virtual void load(const std::string& url, std::function<void(const LoadResult&)> done) = 0;
    // The page's address now, after its redirects.
    virtual std::string address() const = 0;
    // Why the page shown did not load (an error answer, a refused address);
    // "" when it did.
    virtual std::string load_failure() const = 0;
    // Whether a page is loaded that can be saved now.
    virtual bool can_save() const = 0;
    // The title the page loaded with, whatever has been written since.
    virtual std::string loaded_title() const = 0;
    // The document's title: written to the live page and kept, as the one a
    // save names its files after.
    virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;
    // Saves the page as a complete web page: path (".htm") with its
    // resources in the folder beside it named after it ("_files"). A copy
    // cut short is taken away again.
    virtual void save_complete_page(const std::string& path,
                                    std::function<void(const SaveResult&)> done) = 0;
    // The addresses of the page's style sheets, in document order.
    virtual void style_sheets(std::function<void(Addresses)> done) = 0;
    // The addresses the page's elements load (src, a link's href, ...) as
    // they stand now, in document order.
    virtual void resource_addresses(std::function<void(Addresses)> done) = 0;
    // The page's links (document.links), absolute, in document order.
    virtual void links(std::function<void(Addresses)> done) = 0;
    // Runs step once the events now waiting have been handled; after: not
    // before that much time has passed.
    virtual void post(std::function<void()> step) = 0;
    virtual void post_after(std::chrono::milliseconds after, std::function<void()> step) = 0;
};

}  // namespace vorlan
