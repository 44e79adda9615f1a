#include "siteindex/PipeList.h"

namespace vorlan {

bool PipeList::Contains(std::string_view text) const {
    if (text_.empty()) return false;
    int s = 0;
    for (char c : text)
        if ((s = Next(s, c)) < 0) return false;
    return true;
}

void PipeList::Add(std::string_view entry) {
    text_.append(entry);
    text_ += '|';
    for (char c : entry) Extend(c);
    Extend('|');
}

void PipeList::Reserve(std::size_t chars) {
    text_.reserve(text_.size() + chars);
    // a text of n characters makes at most 2n - 1 states
    states_.reserve(states_.size() + 2 * chars);
}

int PipeList::Next(int state, char c) const {
    if (state == 0) return first_[static_cast<unsigned char>(c)];
    const State& s = At(state);
    for (int k = 0; k < s.count; ++k)
        if (s.c[k] == c) return s.to[k];
    for (int e = s.edges; e >= 0; e = edges_[static_cast<std::size_t>(e)].next)
        if (edges_[static_cast<std::size_t>(e)].c == c)
            return edges_[static_cast<std::size_t>(e)].to;
    return -1;
}

void PipeList::Set(int state, char c, int to) {
    if (state == 0) {
        first_[static_cast<unsigned char>(c)] = to;
        return;
    }
    State& s = At(state);
    for (int k = 0; k < s.count; ++k)
        if (s.c[k] == c) {
            s.to[k] = to;
            return;
        }
    for (int e = s.edges; e >= 0; e = edges_[static_cast<std::size_t>(e)].next)
        if (edges_[static_cast<std::size_t>(e)].c == c) {
            edges_[static_cast<std::size_t>(e)].to = to;
            return;
        }
    if (s.count < kInline) {
        s.c[s.count] = c;
        s.to[s.count] = to;
        ++s.count;
        return;
    }
    edges_.push_back({to, s.edges, c});
    s.edges = static_cast<int>(edges_.size()) - 1;
}

void PipeList::Extend(char c) {
    const int cur = static_cast<int>(states_.size());
    states_.push_back(State{At(last_).length + 1, -1});
    int p = last_;
    while (p >= 0 && Next(p, c) < 0) {
        Set(p, c, cur);
        p = At(p).link;
    }
    if (p < 0) {
        At(cur).link = 0;
    } else {
        const int q = Next(p, c);
        if (At(p).length + 1 == At(q).length) {
            At(cur).link = q;
        } else {
            const int clone = static_cast<int>(states_.size());
            // a copy of q's transitions, the listed ones with it
            State copy = At(q);
            copy.length = At(p).length + 1;
            copy.edges = -1;
            states_.push_back(copy);
            for (int e = At(q).edges; e >= 0; e = edges_[static_cast<std::size_t>(e)].next) {
                const Edge listed = edges_[static_cast<std::size_t>(e)];
                edges_.push_back({listed.to, At(clone).edges, listed.c});
                At(clone).edges = static_cast<int>(edges_.size()) - 1;
            }
            while (p >= 0 && Next(p, c) == q) {
                Set(p, c, clone);
                p = At(p).link;
            }
            At(q).link = clone;
            At(cur).link = clone;
        }
    }
    last_ = cur;
}

}  // namespace vorlan
