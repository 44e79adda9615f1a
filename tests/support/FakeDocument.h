// A document whose answers a test sets.
#pragma once

#include <map>
#include <string>

#include "platform/engine/HTMLDocument.h"

namespace vorlan::test {

class FakeDocument : public IHTMLDocument {
  public:
    std::string Title;
    std::vector<std::string> titleWrites;
    std::map<std::string, int> counts;  // lower-case tag name -> number
    std::vector<std::string> linkList;

    std::string title() const override { return Title; }
    void put_title(const std::string& t) override {
        Title = t;
        titleWrites.push_back(t);
    }
    ElementCollection applets() const override { return N("applet"); }
    ElementCollection images() const override { return N("img"); }
    ElementCollection scripts() const override { return N("script"); }
    ElementCollection links() const override { return {linkList}; }
    ElementCollection getElementsByTagName(const std::string& tag) const override {
        std::string t;
        for (char c : tag) t += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return N(t);
    }

  private:
    ElementCollection N(const std::string& tag) const {
        auto it = counts.find(tag);
        return {std::vector<std::string>(it == counts.end() ? 0 : it->second)};
    }
};

}  // namespace vorlan::test
