// What a run keeps from one page for the next ones, bounded: the entries
// used lately, in two generations. A reading session of hundreds of pages
// otherwise keeps every address any of them gathered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace vorlan {

template <typename V>
class RecentEntries {
  public:
    // At most 2 x perGeneration entries are kept; one used in the older
    // generation moves on into the newer.
    explicit RecentEntries(std::size_t perGeneration) : limit_(perGeneration) {}

    std::optional<V> Find(const std::string& key) {
        if (auto it = newer_.find(key); it != newer_.end()) return it->second;
        auto it = older_.find(key);
        if (it == older_.end()) return std::nullopt;
        V v = std::move(it->second);
        older_.erase(it);
        Put(key, v);
        return v;
    }

    // The entry, where Find would find it, without moving it on.
    const V* Peek(const std::string& key) const {
        if (auto it = newer_.find(key); it != newer_.end()) return &it->second;
        auto it = older_.find(key);
        return it == older_.end() ? nullptr : &it->second;
    }

    void Put(const std::string& key, V value) {
        newer_[key] = std::move(value);
        if (newer_.size() > limit_) {
            older_ = std::move(newer_);
            newer_ = {};
        }
    }

    std::size_t size() const { return newer_.size() + older_.size(); }

  private:
    std::size_t limit_;
    std::unordered_map<std::string, V> newer_, older_;
};

}  // namespace vorlan
