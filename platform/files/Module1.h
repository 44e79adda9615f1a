// Whole-file and folder operations shared by every part of the program.
//
// Every path goes through ResolveCase first: the archive behaves as a file
// system that ignores ASCII letter case, although Linux does not.
// Writes are atomic (temporary file in the same folder, then rename), so a
// failed write leaves the previous file whole. Failures throw FileError.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/CaseResolver.h"
#include "platform/files/TextPieces.h"

namespace vorlan {

// The system's reason for a failed file operation, with the path it concerns.
class FileError : public std::runtime_error {
  public:
    FileError(const std::string& path, const std::string& reason);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The system's text for an error number; unlike strerror, safe on any thread.
std::string ErrorText(int number);

// SecondsApart on a time that is not three numbers, or a difference that does
// not fit its 16-bit result.
class TimeFormatError : public std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
class TimeOverflowError : public std::overflow_error {
    using std::overflow_error::overflow_error;
};

using Bytes = std::vector<std::uint8_t>;

// The points where the design hands control to the message loop between
// steps. The program installs no hook, so they do nothing there: its long
// work is split into steps the event loop runs (the page archiver's) and
// nothing runs the loop inside a step. Tests install one to see the points.
void SetYieldHook(std::function<void()> hook);
void Yield();
// While one lives, Yield() does nothing on its thread: a thread that only
// reads for another has no step of the hook's to hand over.
class NoYieldsHere {
  public:
    NoYieldsHere();
    ~NoYieldsHere();
    NoYieldsHere(const NoYieldsHere&) = delete;
    NoYieldsHere& operator=(const NoYieldsHere&) = delete;

  private:
    bool before_;
};

// The user's home folder: $HOME, else the system's account entry; empty
// when neither names one.
std::string HomeFolder();

// The folder path is taken for: absolute, links and ".." resolved, in the
// letter case the resolver writes it in ("copy" and "COPY" are one folder),
// without a trailing "/".
std::string ResolvedFolder(const std::string& path);

bool IsFolder(const std::string& path);
bool FileExists(const std::string& path);  // plain files only
bool PathExists(const std::string& path);  // files or folders
void CreateFolder(const std::string& path);
// path and every missing folder above it, top down; each made known to
// resolver when one is given.
void CreateFolders(const std::string& path, CaseResolver* resolver = nullptr);

std::int16_t SecondsApart(const std::string& a, const std::string& b);

std::string ReadTextFile(const std::string& path, std::string& text);
void WriteTextFile(const std::string& path, const std::string& text);
Bytes ReadFileBytes(const std::string& path, Bytes& bytes);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
// The same through a given resolver; CopyFileBytes is ReadFileBytes and
// WriteFileBytes in one, without the bytes passing through the program.
std::string ReadTextFile(const std::string& path, std::string& text, CaseResolver& resolver);
void WriteTextFile(const std::string& path, const std::string& text, CaseResolver& resolver);
void CopyFileBytes(const std::string& src, const std::string& dst, CaseResolver& resolver);
// A new file of text: false, and nothing written, when path is there already
// (or another process makes it meanwhile).
bool CreateTextFile(const std::string& path, const std::string& text, CaseResolver& resolver);
// Whether path is a file holding exactly these bytes.
bool HoldsText(const std::string& path, std::string_view bytes, CaseResolver& resolver);

// Both folders end with the separator. CopyImageFiles takes every ordinary
// file of src (a saved page's styles and fonts as well as its pictures),
// CopyScriptFiles those whose name holds "vbs" or "js".
void CopyImageFiles(const std::string& src, const std::string& dst);
void CopyScriptFiles(const std::string& src, const std::string& dst);

std::string FirstSubfolder(const std::string& folder);

// Ordinary (non-hidden) files and folders of a folder, in listing order.
struct FolderEntry {
    std::string name;
    bool isFolder;
};
std::vector<FolderEntry> ListFolder(const std::string& folder);

// Longest file name the archive's file system takes.
constexpr std::size_t kMaxNameLength = 255;

// Whether a name taken from outside (an address, a page title) names one
// entry of its own inside a folder: not empty, ".", "..", no "/", "\" or
// NUL, and short enough with `extra` more characters.
bool IsSafeName(const std::string& name, std::size_t extra = 0);

}  // namespace vorlan
