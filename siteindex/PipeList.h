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
    // As text().find(text): where it first occurs, npos for nowhere.
    std::size_t Find(std::string_view text) const;
    // Appends entry followed by "|".
    void Add(std::string_view entry);
    // Room for entries of `chars` characters in all, separators included:
    // the automaton is not moved as it grows.
    void Reserve(std::size_t chars);
    const std::string& text() const { return text_; }

    // The text of a list offered entries one after the other, each added
    // when the list does not contain it yet: as Contains then Add for each
    // in turn. A long run of entries is parted among threads.
    static std::string Joined(const std::vector<std::string_view>& entries);

  private:
    // A suffix automaton of text_: every substring of it is a path from
    // state 0. A state keeps its first few transitions in itself, where a
    // test finds them without a jump; the rest are one linked list.
    // Three in itself: a state of a page's many links takes 32 bytes, and the
    // memory a large list first touches costs more than the jump.
    static constexpr int kInline = 3;
    struct State {
        int length, link;
        int end = 0;              // where the first occurrence of its texts ends
        int edges = -1;           // beyond the first kInline
        unsigned char count = 0;  // in c and to
        char c[kInline] = {};
        int to[kInline] = {};
    };
    struct Edge {
        int to, next;
        char c;
    };
    State& At(int state) { return states_[static_cast<std::size_t>(state)]; }
    const State& At(int state) const { return states_[static_cast<std::size_t>(state)]; }
    int Next(int state, char c) const;
    void Set(int state, char c, int to);
    void Extend(char c);

    std::string text_;
    std::vector<State> states_ = std::vector<State>(1, State{0, -1});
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
