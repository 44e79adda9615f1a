// Whole-file writes that readers see complete or not at all.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/files/CaseResolver.h"

namespace vorlan {

// Writes every byte to fd: 0, or the system's reason they could not all be written.
int WriteAll(int fd, const char* data, std::size_t size);

// Fills an open file; 0 when every byte is written, else the system's reason.
using FillFile = std::function<int(int fd)>;

// What a write does with a file already there: replaces it, or keeps it
// (a file that must never change once written, which another process may
// be writing at the same moment).
enum class Existing { kReplace, kKeep };

// Writes path (its missing letter case resolved) anew from fill: a new file
// appears whole in one step, an old one is swapped for the new one with its
// mode kept. A failure throws FileError and leaves the old file and no
// temporary behind. Returns false when kKeep found the file there.
bool AtomicWrite(const std::string& path, CaseResolver& resolver, const FillFile& fill,
                 Existing existing = Existing::kReplace);
bool AtomicWrite(const std::string& path, const char* data, std::size_t size,
                 CaseResolver& resolver, Existing existing = Existing::kReplace);

}  // namespace vorlan
