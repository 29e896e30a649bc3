// What only the mirdcng command asks of a replacement: one made below a folder
// held open, no link followed (its trees), one that keeps its source's mode
// and times, and the steps of committing many at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/command/replacement_steps.h"
#include "platform/files/replacement_internal.h"
#include "platform/files/stat_posix.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {

using internal::Unwritable;

Replacement ReplacementSteps::BeginAt(const Folder& folder, const std::string& name,
                                      ReplacementObserver* observer,
                                      const std::optional<FileIdentity>& /*reading*/) {
  Replacement replacement;
  replacement.observer_ = observer;
  if (!folder.ok()) {
    return replacement.Refuse(Unwritable(folder.status().error));
  }
  const int at = static_cast<int>(folder.handle());
  struct stat info {};
  if (internal::StatDestination(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return replacement.Refuse(Unwritable(ELOOP));  // as O_NOFOLLOW says it
    }
    if (!S_ISREG(info.st_mode)) {
      return replacement.Refuse(internal::kNotRegular);
    }
    // O_NOFOLLOW: a link put in its place since is refused, not followed.
    replacement.destination_ = internal::HoldExisting(at, name.c_str(), O_NOFOLLOW);
    if (replacement.destination_ < 0) {
      return replacement.Refuse(Unwritable(errno));
    }
  } else if (errno != ENOENT) {
    return replacement.Refuse(Unwritable(errno));
  }
  replacement.target_ = name;
  replacement.folder_path_ = JoinedPath(folder, "");
  replacement.folder_ = fcntl(at, F_DUPFD_CLOEXEC, 0);
  return replacement.Prepare(replacement.folder_ < 0 ? Unwritable(errno) : Outcome{});
}

Replacement ReplacementSteps::BeginOver(const Folder& folder, const std::string& name,
                                        ReadableFile source, std::uint32_t user,
                                        ReplacementObserver* observer) {
  if (!source || !source.facts() || !source.identity() || !folder.ok() ||
      !folder.facts() || !folder.identity()) {
    return BeginAt(folder, name, observer, source.identity());
  }
  Replacement replacement;
  replacement.observer_ = observer;
  const int at = static_cast<int>(folder.handle());
  const FileFacts& facts = *source.facts();
  // Its owner's own bits say whether the owner may write it (an ACL never
  // narrows them); root may write any; anyone else asks, as Begin does.
  const bool writable = user == 0 || (facts.owner == user && (facts.mode & S_IWUSR) != 0);
  if (!writable &&
      faccessat(at, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return replacement.Refuse(Unwritable(errno));
  }
  replacement.identity_ = source.identity();
  replacement.destination_ = source.Release();
  replacement.known_ = {facts, folder.facts(), folder.identity(), user, std::nullopt};
  replacement.target_ = name;
  replacement.folder_path_ = JoinedPath(folder, "");
  replacement.folder_ = fcntl(at, F_DUPFD_CLOEXEC, 0);
  return replacement.Prepare(replacement.folder_ < 0 ? Unwritable(errno) : Outcome{});
}

void ReplacementSteps::Keep(Replacement& replacement, const FileStamp& stamp) {
  replacement.kept_ = stamp;
  if (replacement.state_ != Replacement::State::kReady) {
    return;  // written in place, if at all: InPlace narrows the destination
  }
  std::optional<unsigned> existing;
  struct stat destination {};
  if (replacement.known_.destination && replacement.identity_) {
    existing = replacement.known_.destination->mode;
  } else if (replacement.destination_ >= 0 &&
             fstat(static_cast<int>(replacement.destination_), &destination) == 0) {
    existing = static_cast<unsigned>(destination.st_mode & 07777);
  }
  const unsigned mode = NarrowedMode(stamp.mode, existing);
  Outcome narrowed = replacement.Narrow(mode);
  std::optional<unsigned>& now = replacement.known_.temporary_mode;
  if (narrowed.done() && now != mode) {
    if (fchmod(replacement.Temporary(), mode) != 0) {
      narrowed = Unwritable(errno);
    }
    now = (mode & 06000) == 0 ? std::optional(mode) : std::nullopt;
  }
  if (!narrowed.done()) {
    replacement.LoseTemporary(narrowed);  // the destination, if any, stays open
  }
}

void ReplacementSteps::CommitThrough(Replacement& replacement,
                                     ReplacementHolder* holder) {
  replacement.hand_over_ = nullptr;
  if (holder != nullptr) {
    replacement.hand_over_ = [holder](Replacement&& written) {
      return holder->Hold(std::move(written));
    };
  }
}

Outcome ReplacementSteps::SyncTemporary(Replacement& replacement) {
  if (!replacement.file_) {
    return Unwritable(EBADF);
  }
  if (internal::SyncFile(replacement.Temporary()) != 0) {
    return Unwritable(errno);
  }
  return {};
}

Outcome ReplacementSteps::SyncFileSystem(Replacement& replacement) {
  if (!replacement.file_) {
    return Unwritable(EBADF);
  }
  // A syncfs reports the write-back errors of its file system since the
  // descriptor was opened: the temporary's, opened before its own writes.
  if (internal::SyncFileSystem(replacement.Temporary()) != 0) {
    return Unwritable(errno);
  }
  return {};
}

std::uint64_t ReplacementSteps::Volume(const Replacement& replacement) {
  if (replacement.known_.folder_identity) {
    return replacement.known_.folder_identity->volume;  // the temporary's too
  }
  struct stat info {};
  if (!replacement.file_ || fstat(replacement.Temporary(), &info) != 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(info.st_dev);
}

Outcome ReplacementSteps::RenameSynced(Replacement& replacement) {
  if (!replacement.file_ || replacement.temp_.empty()) {
    return Unwritable(replacement.status_.error);
  }
  return replacement.RenameOver();
}

std::optional<FileIdentity> ReplacementSteps::FolderIdentity(
    const Replacement& replacement) {
  if (replacement.known_.folder_identity) {
    return replacement.known_.folder_identity;
  }
  struct stat info {};
  if (replacement.folder_ < 0 ||
      fstat(static_cast<int>(replacement.folder_), &info) != 0) {
    return std::nullopt;
  }
  return internal::IdentityFrom(info);
}

void ReplacementSteps::SyncFolder(Replacement& replacement) {
  if (replacement.folder_ < 0) {
    return;
  }
  // A folder that cannot be opened to be synced (no read permission) has
  // the renamed file, opened by its name, synced instead: on journalling
  // file systems that carries the rename too. Best effort, as Commit's.
  const int folder = static_cast<int>(replacement.folder_);
  int synced = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (synced < 0) {
    synced = openat(folder, replacement.target_.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (synced >= 0) {
    static_cast<void>(internal::SyncFolderHandle(synced));
    close(synced);
  }
}

Outcome ReplacementSteps::SyncRenames(Replacement& replacement) {
  const int folder = replacement.folder_ < 0
                         ? -1
                         : openat(static_cast<int>(replacement.folder_), ".",
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    return Unwritable(replacement.folder_ < 0 ? EBADF : errno);
  }
  const Outcome synced =
      internal::SyncFileSystem(folder) == 0 ? Outcome{} : Unwritable(errno);
  close(folder);
  return synced;
}

void RemoveTemporary(std::intptr_t folder, const std::string& name) noexcept {
  unlinkat(static_cast<int>(folder), name.c_str(), 0);
}

}  // namespace mirdcng::platform
