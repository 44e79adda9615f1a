#include "siteindex/PipeList.h"

#include <algorithm>
#include <future>
#include <system_error>

namespace vorlan {

namespace {

// Below this many entries the threads cost more than they save.
constexpr std::size_t kEntriesForThreads = 2000;
constexpr std::size_t kParts = 4;

void InOrder(PipeList& list, const std::vector<std::string_view>& entries) {
    for (std::string_view e : entries)
        if (!list.Contains(e)) list.Add(e);
}

// f(part) for each part, the first here and the others on threads of their
// own, all ended before it returns; a thread not to be had is run here.
template <typename F>
void EachPart(std::size_t parts, F f) {
    std::vector<std::future<void>> others;
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            others.push_back(std::async(std::launch::async, [&f, p] { f(p); }));
        } catch (const std::system_error&) {
            f(p);
        }
    }
    f(0);
    for (auto& o : others) o.get();
}

}  // namespace

// An entry without "|" that the list contains lies within one entry added
// before it, and so within one offered before it, added or not: an entry
// offered and not added lies within the list's text as it was then. So a
// part's entries are asked of that part's own list, which takes all of
// them, and of the whole lists of the parts before.
std::string PipeList::Joined(const std::vector<std::string_view>& entries) {
    std::size_t chars = 0;
    bool pipes = false;
    for (std::string_view e : entries) {
        chars += e.size() + 1;
        pipes = pipes || e.find('|') != std::string_view::npos;
    }
    const std::size_t n = entries.size();
    if (pipes || n < kEntriesForThreads) {
        PipeList list;
        list.Reserve(chars);
        InOrder(list, entries);
        return list.text();
    }
    auto bounds = [n](std::size_t p) { return n * p / kParts; };
    std::vector<PipeList> lists(kParts);
    std::vector<char> held(n, 0);
    EachPart(kParts, [&](std::size_t p) {
        PipeList& list = lists[p];
        std::size_t own = 0;
        for (std::size_t i = bounds(p); i < bounds(p + 1); ++i) own += entries[i].size() + 1;
        list.Reserve(own);
        for (std::size_t i = bounds(p); i < bounds(p + 1); ++i) {
            held[i] = list.Contains(entries[i]) ? 1 : 0;
            list.Add(entries[i]);
        }
    });
    EachPart(kParts, [&](std::size_t p) {
        for (std::size_t i = bounds(p); i < bounds(p + 1); ++i)
            for (std::size_t before = 0; before < p && !held[i]; ++before)
                held[i] = lists[before].Contains(entries[i]) ? 1 : 0;
    });
    std::string text;
    text.reserve(chars);
    for (std::size_t i = 0; i < n; ++i)
        if (!held[i]) {
            text.append(entries[i]);
            text += '|';
        }
    return text;
}

bool PipeList::Contains(std::string_view text) const {
    if (text_.empty()) return false;
    int s = 0;
    for (char c : text)
        if ((s = Next(s, c)) < 0) return false;
    return true;
}

std::size_t PipeList::Find(std::string_view text) const {
    if (text.empty()) return 0;
    int s = 0;
    for (char c : text)
        if ((s = Next(s, c)) < 0) return std::string::npos;
    return static_cast<std::size_t>(At(s).end) + 1 - text.size();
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
    states_.push_back(State{At(last_).length + 1, -1, At(last_).length});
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
