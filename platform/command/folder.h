// Folders held open, so that everything below a folder is reached through it
// and no link met on the way is followed: a folder swapped for a link, at any
// moment, turns a walk away instead of leading it elsewhere.
//
// POSIX holds a descriptor opened O_DIRECTORY|O_NOFOLLOW and makes every call
// relative to it (openat, mkdirat, fstatat). Windows holds the folder's path
// and looks at each name for a reparse point before it is used: a name
// swapped between that look and its use is followed there (docs/windows.md).
//
// A step the system refuses is kFolderFailed (platform/outcome.h), with its
// reason.
#ifndef MIRDCNG_PLATFORM_COMMAND_FOLDER_H_
#define MIRDCNG_PLATFORM_COMMAND_FOLDER_H_

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/readable_file.h"
#include "platform/outcome.h"

namespace mirdcng::platform {

// FolderEntry is what one name in a folder is, the name itself looked at
// (a link is a link, not what it leads to).
struct FolderEntry {
  enum class Kind { kFile, kFolder, kLink, kFifo, kDevice, kSocket, kOther };
  std::string name;
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;    // of a file
  std::uint64_t volume = 0;  // the file system it lies on (0 where unknown)
  std::uint64_t index = 0;   // which file it is there (0 where unknown)
};

// Folder is the one owner of an open folder.
class Folder {
 public:
  // Open opens the folder `path`, following links as a name that a person
  // gives is followed. status() says why when it cannot.
  [[nodiscard]] static Folder Open(const std::string& path);
  // Failed is no folder, the system's `error` saying why (a folder that
  // could not be made, say).
  [[nodiscard]] static Folder Failed(int error);

  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool ok() const { return status_.done(); }
  // kDone for an open folder; else why it could not be had.
  const Outcome& status() const { return status_; }
  // The path it was reached by, for messages (and Windows' own calls).
  const std::string& path() const { return path_; }
  // The system's handle: a descriptor on POSIX; -1 on Windows.
  std::intptr_t handle() const { return handle_; }
  // Which file system it lies on (0 where unknown).
  std::uint64_t volume() const { return volume_; }
  // Which folder it is, and who owns it and may use it, as its open found
  // them; none where unknown (Windows).
  const std::optional<FileIdentity>& identity() const { return identity_; }
  const std::optional<FileFacts>& facts() const { return facts_; }

  // Below opens the folder `name` in this one: a link there is refused
  // (ELOOP), and so is anything that is no folder (ENOTDIR).
  [[nodiscard]] Folder Below(const std::string& name) const;
  // MakeBelow is Below, the folder made first when it is missing (with the
  // permissions mkdir gives).
  [[nodiscard]] Folder MakeBelow(const std::string& name) const;
  // List puts the names in the folder into `entries`, "." and ".." left
  // out, in no order, or fails when it cannot be read.
  [[nodiscard]] Outcome List(std::vector<FolderEntry>& entries) const;
  // Look says in `entry` what `name` in the folder is, or fails when it
  // cannot be looked at (ENOENT: nothing is there).
  [[nodiscard]] Outcome Look(const std::string& name, FolderEntry& entry) const;
  // Remove removes the file `name` in the folder (a link there: the link
  // itself), or fails as the system refused.
  [[nodiscard]] Outcome Remove(const std::string& name) const;
  // RemoveOwn removes `name` only when it is a regular file of the user this
  // process acts as (POSIX: its effective user; Windows: as Remove, the
  // system deciding); EPERM, nothing removed, for anything else.
  [[nodiscard]] Outcome RemoveOwn(const std::string& name) const;

 private:
  // What a folder never opened, or moved from, says of itself.
  static constexpr Outcome kNone = {Cause::kFolderFailed, EBADF};
#if !defined(_WIN32)
  static Folder Adopt(int descriptor, std::string path);
#endif

  std::intptr_t handle_ = -1;
  std::string path_;
  std::uint64_t volume_ = 0;
  std::optional<FileIdentity> identity_;
  std::optional<FileFacts> facts_;
  Outcome status_ = kNone;
};

// OpenForReadingAt is OpenForReading on the file `name` in `folder`; a link
// there is refused (ELOOP) rather than followed. Where the caller `looked`
// at the name just before and found a regular file (a walk), POSIX does
// not look again before the open; the open still refuses a link.
[[nodiscard]] ReadableFile OpenForReadingAt(const Folder& folder, const std::string& name,
                                            bool looked = false);

// JoinedPath is `name` in `folder`, as a path for messages.
std::string JoinedPath(const Folder& folder, const std::string& name);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_FOLDER_H_
