// A "|" list that answers its substring test in the length of the text
// asked for, not of the list: a page of many distinct links made each test
// a scan of every entry kept so far. The answers are the plain test's, entry
// boundaries aside as ever.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

class PipeList {
  public:
    // As ListContains(text()).
    bool Contains(std::string_view text) const;
    // Appends entry followed by "|".
    void Add(std::string_view entry);
    const std::string& text() const { return text_; }

  private:
    // A suffix automaton of text_: every substring of it is a path from
    // state 0. Transitions are kept as one linked list per state.
    struct State {
        int length, link, edges;
    };
    struct Edge {
        int to, next;
        char c;
    };
    int Next(int state, char c) const;
    void Set(int state, char c, int to);
    void Extend(char c);

    std::string text_;
    std::vector<State> states_{{0, -1, -1}};
    std::vector<Edge> edges_;
    int last_ = 0;
    // The first state's, which every test starts from, by character.
    std::array<int, 256> first_ = MakeFirst();
    static std::array<int, 256> MakeFirst() {
        std::array<int, 256> a;
        a.fill(-1);
        return a;
    }
};

}  // namespace vorlan
