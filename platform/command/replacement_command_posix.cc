// What only the mirdcng command asks of a replacement: one made below a folder
// held open, no link followed (its trees), and one that keeps its source's
// mode and times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command/folder.h"
#include "platform/files/replacement.h"
#include "platform/files/replacement_internal.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {

Replacement Replacement::BeginAt(const Folder& folder, const std::string& name,
                                 ReplacementObserver* observer,
                                 const std::optional<FileIdentity>& /*reading*/) {
  Replacement replacement;
  replacement.observer_ = observer;
  if (!folder.ok()) {
    return replacement.End(State::kRefused, folder.error());
  }
  const int at = static_cast<int>(folder.handle());
  struct stat info {};
  if (internal::StatDestination(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return replacement.End(State::kRefused, ELOOP);  // as O_NOFOLLOW says it
    }
    if (!S_ISREG(info.st_mode)) {
      return replacement.End(State::kNotRegular);
    }
    // O_NOFOLLOW: a link put in its place since is refused, not followed.
    replacement.destination_ = internal::HoldExisting(at, name.c_str(), O_NOFOLLOW);
    if (replacement.destination_ < 0) {
      return replacement.End(State::kRefused, errno);
    }
  } else if (errno != ENOENT) {
    return replacement.End(State::kRefused, errno);
  }
  replacement.target_ = name;
  replacement.folder_path_ = JoinedPath(folder, "");
  replacement.folder_ = fcntl(at, F_DUPFD_CLOEXEC, 0);
  return replacement.Prepare(replacement.folder_ < 0 ? errno : 0);
}

void Replacement::Keep(const FileStamp& stamp) {
  kept_ = stamp;
  if (state_ != State::kReady) {
    return;  // written in place, if at all: InPlace narrows the destination
  }
  struct stat destination {};
  const bool exists =
      destination_ >= 0 && fstat(static_cast<int>(destination_), &destination) == 0;
  const unsigned mode = NarrowedMode(
      stamp.mode,
      exists ? std::optional<unsigned>(destination.st_mode & 07777) : std::nullopt);
  int error = Narrow(mode);
  if (error == 0 && fchmod(Temporary(), mode) != 0) {
    error = errno;
  }
  if (error != 0) {
    Discard();
    state_ = State::kNoTemporary;  // the destination, if any, stays open
    error_ = error;
  }
}

}  // namespace mirdcng::platform
