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

int PipeList::Next(int state, char c) const {
    if (state == 0) return first_[static_cast<unsigned char>(c)];
    for (int e = states_[static_cast<std::size_t>(state)].edges; e >= 0;
         e = edges_[static_cast<std::size_t>(e)].next)
        if (edges_[static_cast<std::size_t>(e)].c == c)
            return edges_[static_cast<std::size_t>(e)].to;
    return -1;
}

void PipeList::Set(int state, char c, int to) {
    if (state == 0) {
        first_[static_cast<unsigned char>(c)] = to;
        return;
    }
    State& s = states_[static_cast<std::size_t>(state)];
    for (int e = s.edges; e >= 0; e = edges_[static_cast<std::size_t>(e)].next)
        if (edges_[static_cast<std::size_t>(e)].c == c) {
            edges_[static_cast<std::size_t>(e)].to = to;
            return;
        }
    edges_.push_back({to, s.edges, c});
    s.edges = static_cast<int>(edges_.size()) - 1;
}

void PipeList::Extend(char c) {
    const int cur = static_cast<int>(states_.size());
    states_.push_back({states_[static_cast<std::size_t>(last_)].length + 1, -1, -1});
    int p = last_;
    while (p >= 0 && Next(p, c) < 0) {
        Set(p, c, cur);
        p = states_[static_cast<std::size_t>(p)].link;
    }
    if (p < 0) {
        states_[static_cast<std::size_t>(cur)].link = 0;
    } else {
        const int q = Next(p, c);
        const std::size_t up = static_cast<std::size_t>(p), uq = static_cast<std::size_t>(q);
        if (states_[up].length + 1 == states_[uq].length) {
            states_[static_cast<std::size_t>(cur)].link = q;
        } else {
            const int clone = static_cast<int>(states_.size());
            states_.push_back({states_[up].length + 1, states_[uq].link, -1});
            for (int e = states_[uq].edges; e >= 0; e = edges_[static_cast<std::size_t>(e)].next) {
                const Edge copy = edges_[static_cast<std::size_t>(e)];
                edges_.push_back({copy.to, states_[static_cast<std::size_t>(clone)].edges, copy.c});
                states_[static_cast<std::size_t>(clone)].edges =
                    static_cast<int>(edges_.size()) - 1;
            }
            while (p >= 0 && Next(p, c) == q) {
                Set(p, c, clone);
                p = states_[static_cast<std::size_t>(p)].link;
            }
            states_[uq].link = clone;
            states_[static_cast<std::size_t>(cur)].link = clone;
        }
    }
    last_ = cur;
}

}  // namespace vorlan
