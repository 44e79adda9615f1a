// Letter case resolved as the archive expects: it behaves as a file system
// that ignores ASCII letter case, although Linux does not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlan {

// The existing entry a path names when letter case is ignored, component by
// component; an exact match always wins. Components that do not exist are
// kept as given, so the result is also where a new file or folder belongs.
std::string ResolveCase(const std::string& path);

// ResolveCase for a run of many files: with remember set it reads each folder
// it needs once and learns of the files written through it, so filling a
// folder of n files costs n, not n squared. For one operation at a time only:
// it does not see what others change meanwhile.
class CaseResolver {
  public:
    explicit CaseResolver(bool remember = false);
    // For the program's own files, named in one letter case only: a path is
    // taken as named, and no folder is read to look for another case of it
    // (a folder of many such files was read whole at each new one).
    static CaseResolver AsNamed();
    std::string Resolve(const std::string& path);
    std::string Resolve(const std::string& path, bool& exists);
    // For a path already known not to exist as given.
    std::string ResolveMissing(const std::string& path, bool& exists);
    void Added(const std::string& resolvedPath);

  private:
    // A folder's names, each found by any letter case of it: the smallest of
    // those alike. One text and one table of where each stands, not two
    // strings and a node each: a shared folder holds 100,000 files.
    class FolderNames {
      public:
        void Add(std::string_view name);
        std::string_view Find(std::string_view name) const;
        // false when the names outgrew the table's reach: the folder is
        // read at each name then
        bool whole() const { return whole_; }

      private:
        struct Slot {
            std::uint32_t at = 0;  // 0: free; else where a name starts
            std::uint32_t hash = 0;
        };
        std::string_view At(const Slot& slot) const;
        void Grow();
        std::string names_;  // each after a byte of its length
        std::vector<Slot> slots_;
        std::size_t count_ = 0;
        bool whole_ = true;
    };

    struct Folder {
        FolderNames names;
        bool read = false;      // names holds them all
        std::size_t asked = 0;  // names asked for one by one before
    };

    std::string Variant(const std::string& dir, const std::string& name);
    bool remember_;
    bool asNamed_ = false;
    std::unordered_map<std::string, Folder> folders_;
};

}  // namespace vorlan
