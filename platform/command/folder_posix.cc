// POSIX: every folder is a descriptor opened O_DIRECTORY|O_NOFOLLOW relative
// to the one above it, so that the kernel itself refuses a link met on the
// way; listing reads a duplicate of it, leaving its own position alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/command/folder.h"
#include "platform/files/stat_posix.h"

namespace mirdcng::platform {
namespace {

#if defined(O_PATH)
// Calls relative to a folder need only search permission on it; listing
// opens it anew for reading.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH the folder is opened for reading, so holding it needs read permission as well as
// search permission.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Character and block devices both count as kDevice; any type left unmatched is kOther.
FolderEntry::Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return FolderEntry::Kind::kFile;
  }
  if (S_ISDIR(mode)) {
    return FolderEntry::Kind::kFolder;
  }
  if (S_ISLNK(mode)) {
    return FolderEntry::Kind::kLink;
  }
  if (S_ISFIFO(mode)) {
    return FolderEntry::Kind::kFifo;
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return FolderEntry::Kind::kDevice;
  }
  return S_ISSOCK(mode) ? FolderEntry::Kind::kSocket : FolderEntry::Kind::kOther;
}

Outcome Refused(int error) { return SystemFailure(Cause::kFolderFailed, error); }

}  // namespace

// A failed folder has no handle, so its destructor closes nothing, and every member call hands
// back this status.
Folder Folder::Failed(int error) {
  Folder folder;
  folder.status_ = Refused(error);
  return folder;
}

// Adopt makes the folder `descriptor` (-1: its open failed, with errno)
// reached by `path` a Folder, on the file system fstat finds it on.
Folder Folder::Adopt(int descriptor, std::string path) {
  struct stat info {};
  std::uint64_t mount = 0;
  if (descriptor < 0 || !internal::StatOpen(descriptor, info, mount)) {
    // errno is saved before close can overwrite it; a failed Adopt closes the descriptor, so it
    // owns nothing afterwards.
    const int error = errno;
    if (descriptor >= 0) {
      close(descriptor);
    }
    return Failed(error);
  }
  Folder folder;
  folder.handle_ = descriptor;
  folder.path_ = std::move(path);
  folder.volume_ = static_cast<std::uint64_t>(info.st_dev);
  folder.identity_ = internal::IdentityFrom(info);
  // Only the permission bits (07777) of the mode are kept, along with the owner, group, link count
  // and the mount value that StatOpen filled in.
  folder.facts_ =
      FileFacts{static_cast<unsigned>(info.st_mode & 07777), info.st_uid, info.st_gid,
                static_cast<std::uint64_t>(info.st_nlink), mount};
  folder.status_ = {};
  return folder;
}

// The top folder is opened without O_NOFOLLOW, so a link given as the path is followed, while
// Below refuses any link under it.
Folder Folder::Open(const std::string& path) {
  return Adopt(open(path.c_str(), kFolderFlags), path);
}

Folder Folder::Below(const std::string& name) const {
  // A failed folder passes its own error down, so a chain of Below calls reports the first step
  // that failed.
  if (!ok()) {
    return Failed(status_.error);
  }
  // A link is refused by O_NOFOLLOW as ELOOP; O_DIRECTORY refuses the rest.
  return Adopt(openat(static_cast<int>(handle_), name.c_str(), kFolderFlags | O_NOFOLLOW),
               JoinedPath(*this, name));
}

Folder Folder::MakeBelow(const std::string& name) const {
  // EEXIST is accepted, so an existing name is simply opened, and Below still refuses a link or a
  // non-folder there. A failed folder skips the mkdir, and Below returns its error.
  if (ok() && mkdirat(static_cast<int>(handle_), name.c_str(), 0777) != 0 &&
      errno != EEXIST) {
    return Failed(errno);
  }
  return Below(name);
}

Outcome Folder::List(std::vector<FolderEntry>& entries) const {
  entries.clear();
  if (!ok()) {
    return status_;
  }
  // Reads a fresh descriptor opened on "." because closedir closes whatever fdopendir took, which
  // leaves this folder's own handle open.
  const int descriptor = openat(static_cast<int>(handle_), ".",
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* listing = descriptor >= 0 ? fdopendir(descriptor) : nullptr;
  if (listing == nullptr) {
    const Outcome refused = Refused(errno);
    if (descriptor >= 0) {
      close(descriptor);
    }
    return refused;
  }
  // errno is cleared before each readdir, so a null return with errno 0 means the end and a
  // nonzero errno means the read failed.
  errno = 0;
  while (const dirent* next = readdir(listing)) {
    const std::string name = next->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    FolderEntry entry;
    // A name that cannot be looked at for any reason other than ENOENT is kept as kOther with zero
    // size, volume and index.
    if (const Outcome looked = Look(name, entry); looked.done()) {
      entries.push_back(std::move(entry));
    } else if (looked.error != ENOENT) {  // gone since it was listed: not there
      entries.push_back({name, FolderEntry::Kind::kOther, 0, 0, 0});
    }
    errno = 0;
  }
  const int error = errno;
  closedir(listing);
  // On a read error everything gathered is dropped, so a partial list is never returned as done.
  if (error != 0) {
    entries.clear();
    return Refused(error);
  }
  return {};
}

Outcome Folder::Look(const std::string& name, FolderEntry& entry) const {
  struct stat info {};
  if (!ok()) {
    return status_;
  }
  // AT_SYMLINK_NOFOLLOW reports a link as kLink, with the link's own size.
  if (fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Refused(errno);
  }
  entry = FolderEntry{
      name, KindOf(info.st_mode), static_cast<std::uint64_t>(info.st_size),
      static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return {};
}

Outcome Folder::Remove(const std::string& name) const {
  if (!ok()) {
    return status_;
  }
  if (unlinkat(static_cast<int>(handle_), name.c_str(), 0) != 0) {
    return Refused(errno);
  }
  return {};
}

Outcome Folder::RemoveOwn(const std::string& name) const {
  struct stat info {};
  if (!ok()) {
    return status_;
  }
  if (fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Refused(errno);
  }
  // A link, a folder or another user's file gives EPERM.
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    return Refused(EPERM);
  }
  return Remove(name);
}

Folder::~Folder() {
  if (handle_ >= 0) {
    close(static_cast<int>(handle_));
  }
}

// The moved-from folder keeps handle -1 and status kNone, so it closes nothing and reports EBADF.
Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      volume_(other.volume_),
      identity_(other.identity_),
      facts_(other.facts_),
      status_(std::exchange(other.status_, kNone)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the other's is taken over; the self-check keeps a folder
    // from closing its own.
    if (handle_ >= 0) {
      close(static_cast<int>(handle_));
    }
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    volume_ = other.volume_;
    identity_ = other.identity_;
    facts_ = other.facts_;
    status_ = std::exchange(other.status_, kNone);
  }
  return *this;
}

std::string JoinedPath(const Folder& folder, const std::string& name) {
  const std::string& path = folder.path();
  // "out/" and "a" give "out/a", "out" and "a" also give "out/a", and an empty path gives "a".
  if (path.empty() || path.back() == '/') {
    return path + name;
  }
  return path + "/" + name;
}

ReadableFile OpenForReadingAt(const Folder& folder, const std::string& name,
                              bool looked) {
  // A failed folder yields a refused file that carries the folder's error under kSourceCannotOpen.
  if (!folder.ok()) {
    return ReadableFile::Refused(
        SystemFailure(Cause::kSourceCannotOpen, folder.status().error));
  }
  return internal::OpenReadable(static_cast<int>(folder.handle()), name.c_str(), false,
                                looked);
}

}  // namespace mirdcng::platform
