// The site's shared images and scripts folders are flat by file name while
// every page brings its own files: a name already holding other bytes must
// not be overwritten, or every earlier page would show this page's picture.
#pragma once

#include <map>
#include <string>

namespace vorlan {

class CaseResolver;

// Puts bytes into folder (ending with the separator) under name, or under a
// distinct name (a short content hash before the extension) when name
// already holds different bytes; identical bytes share one file. Returns
// the name used. Throws FileError when the file cannot be written.
std::string StoreShared(const std::string& folder, const std::string& name,
                        const std::string& bytes);
// The same, letter case resolved through `resolver`, which may remember the
// folder's names between the files of one page.
std::string StoreShared(const std::string& folder, const std::string& name,
                        const std::string& bytes, CaseResolver& resolver);

// The name with the hash of bytes before its extension.
std::string DistinctName(const std::string& name, const std::string& bytes);

// Copies the files of src (ending with the separator) that test accepts into
// the shared folder dst, through StoreShared; replaced holds a file's bytes
// to store in place of its own. Returns the files stored under another name.
template <typename Test>
std::map<std::string, std::string> StoreFolder(const std::string& src, const std::string& dst,
                                               Test test,
                                               const std::map<std::string, std::string>& replaced);

// Points the references `marker + old name` of text at the new names: at
// each, the first old name in the map's order that the text holds there,
// followed by the end of a name.
void RenameReferences(std::string& text, const std::string& marker,
                      const std::map<std::string, std::string>& renamed);

// The same for many texts, the names measured once: each reference costs a
// look up the map, not a comparison with every name in it.
class ReferenceRenames {
  public:
    explicit ReferenceRenames(const std::map<std::string, std::string>& renamed);
    void Apply(std::string& text, const std::string& marker) const;

  private:
    const std::map<std::string, std::string>& renamed_;
    std::size_t longest_ = 0;
};

}  // namespace vorlan

#include "rewriter/SharedFolder.inl"
