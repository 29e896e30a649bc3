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
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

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

}  // namespace

Folder Folder::Failed(int error) {
  Folder folder;
  folder.error_ = error != 0 ? error : EIO;
  return folder;
}

// Adopt makes the folder `descriptor` (-1: its open failed, with errno)
// reached by `path` a Folder, on the file system fstat finds it on.
Folder Folder::Adopt(int descriptor, std::string path) {
  struct stat info {};
  if (descriptor < 0 || fstat(descriptor, &info) != 0) {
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
  folder.error_ = 0;
  return folder;
}

Folder Folder::Open(const std::string& path) {
  return Adopt(open(path.c_str(), kFolderFlags), path);
}

Folder Folder::Below(const std::string& name) const {
  if (!ok()) {
    return Failed(error_);
  }
  // A link is refused by O_NOFOLLOW as ELOOP; O_DIRECTORY refuses the rest.
  return Adopt(openat(static_cast<int>(handle_), name.c_str(), kFolderFlags | O_NOFOLLOW),
               JoinedPath(*this, name));
}

Folder Folder::MakeBelow(const std::string& name) const {
  if (ok() && mkdirat(static_cast<int>(handle_), name.c_str(), 0777) != 0 &&
      errno != EEXIST) {
    return Failed(errno);
  }
  return Below(name);
}

std::optional<std::vector<FolderEntry>> Folder::List(int& error) const {
  error = error_;
  if (!ok()) {
    return std::nullopt;
  }
  const int descriptor = openat(static_cast<int>(handle_), ".",
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* listing = descriptor >= 0 ? fdopendir(descriptor) : nullptr;
  if (listing == nullptr) {
    error = errno;
    if (descriptor >= 0) {
      close(descriptor);
    }
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const dirent* next = readdir(listing)) {
    const std::string name = next->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    int looked = 0;
    if (std::optional<FolderEntry> entry = Look(name, looked)) {
      entries.push_back(std::move(*entry));
    } else if (looked != ENOENT) {  // gone since it was listed: it is not there
      entries.push_back({name, FolderEntry::Kind::kOther, 0, 0, 0});
    }
    errno = 0;
  }
  error = errno;
  closedir(listing);
  if (error != 0) {
    return std::nullopt;
  }
  return entries;
}

std::optional<FolderEntry> Folder::Look(const std::string& name, int& error) const {
  struct stat info {};
  if (!ok() ||
      fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = ok() ? errno : error_;
    return std::nullopt;
  }
  error = 0;
  return FolderEntry{name, KindOf(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

int Folder::Remove(const std::string& name) const {
  if (!ok()) {
    return error_;
  }
  return unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0 ? 0 : errno;
}

int Folder::RemoveOwn(const std::string& name) const {
  struct stat info {};
  if (!ok() ||
      fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return ok() ? errno : error_;
  }
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() ? Remove(name) : EPERM;
}

Folder::~Folder() {
  if (handle_ >= 0) {
    close(static_cast<int>(handle_));
  }
}

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      volume_(other.volume_),
      error_(std::exchange(other.error_, EBADF)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) {
      close(static_cast<int>(handle_));
    }
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    volume_ = other.volume_;
    error_ = std::exchange(other.error_, EBADF);
  }
  return *this;
}

std::string JoinedPath(const Folder& folder, const std::string& name) {
  const std::string& path = folder.path();
  if (path.empty() || path.back() == '/') {
    return path + name;
  }
  return path + "/" + name;
}

ReadableFile OpenForReadingAt(const Folder& folder, const std::string& name) {
  if (!folder.ok()) {
    return ReadableFile::Refused(ReadableFile::Refusal::kFailed, folder.error());
  }
  return internal::OpenReadable(static_cast<int>(folder.handle()), name.c_str(), false);
}

}  // namespace mirdcng::platform
