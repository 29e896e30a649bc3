// Windows: a folder is its path, and each name below it is looked at for a
// reparse point (a symbolic link, a junction, a mount point) before it is
// used; one is refused as a link is on POSIX. The look and the use are two
// calls: a name swapped between them is followed (docs/windows.md).
#include <utility>

#include "platform/command/folder.h"
#include "platform/command/windows_folders.h"
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {
namespace {

Outcome Refused(int error) { return SystemFailure(Cause::kFolderFailed, error); }

// Attributes returns what `path` itself is, a reparse point not followed;
// INVALID_FILE_ATTRIBUTES, `error` saying why, when it cannot be looked at.
DWORD Attributes(const std::string& path, Outcome& error) {
  const DWORD found = GetFileAttributesW(SystemPath(path.c_str()).c_str());
  error = found == INVALID_FILE_ATTRIBUTES ? Refused(ErrnoOf(GetLastError())) : Outcome{};
  return found;
}

FolderEntry::Kind KindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return FolderEntry::Kind::kLink;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FolderEntry::Kind::kFolder;
  }
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FolderEntry::Kind::kDevice
                                                   : FolderEntry::Kind::kFile;
}

// NotAFolder says why `path` cannot be taken as a folder: kDone when it can;
// ELOOP for a reparse point when `refuse_links`; ENOTDIR for anything else
// that is no folder; or why it cannot be looked at.
Outcome NotAFolder(const std::string& path, bool refuse_links) {
  Outcome looked;
  const DWORD found = Attributes(path, looked);
  if (found == INVALID_FILE_ATTRIBUTES) {
    return looked;
  }
  if (refuse_links && (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Refused(ELOOP);
  }
  return (found & FILE_ATTRIBUTE_DIRECTORY) == 0 ? Refused(ENOTDIR) : Outcome{};
}

}  // namespace

Folder Folder::Failed(int error) {
  Folder folder;
  folder.status_ = Refused(error);
  return folder;
}

Folder Folder::Open(const std::string& path) {
  Folder folder;
  folder.status_ = NotAFolder(path, false);
  if (folder.ok()) {
    folder.path_ = path;
  }
  return folder;
}

Folder Folder::Below(const std::string& name) const {
  if (!ok()) {
    return Failed(status_.error);
  }
  Folder folder;
  const std::string path = JoinedPath(*this, name);
  folder.status_ = NotAFolder(path, true);
  if (folder.ok()) {
    folder.path_ = path;
  }
  return folder;
}

Folder Folder::MakeBelow(const std::string& name) const {
  if (ok() &&
      !CreateDirectoryW(SystemPath(JoinedPath(*this, name).c_str()).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return Failed(ErrnoOf(GetLastError()));
  }
  return Below(name);
}

Outcome Folder::List(std::vector<FolderEntry>& entries) const {
  entries.clear();
  if (!ok()) {
    return status_;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileW(SystemPath(JoinedPath(*this, "*").c_str()).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return Refused(ErrnoOf(GetLastError()));
  }
  do {
    const std::string name = NarrowOf(found.cFileName);
    if (name != "." && name != "..") {
      entries.push_back({name, KindOf(found.dwFileAttributes),
                         (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
                         0, 0});
    }
  } while (FindNextFileW(search, &found));
  const DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES) {
    entries.clear();
    return Refused(ErrnoOf(ended));
  }
  return {};
}

Outcome Folder::Look(const std::string& name, FolderEntry& entry) const {
  if (!ok()) {
    return status_;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(SystemPath(JoinedPath(*this, name).c_str()).c_str(),
                            GetFileExInfoStandard, &data)) {
    return Refused(ErrnoOf(GetLastError()));
  }
  entry =
      FolderEntry{name, KindOf(data.dwFileAttributes),
                  (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, 0, 0};
  return {};
}

Outcome Folder::Remove(const std::string& name) const {
  if (!ok()) {
    return status_;
  }
  if (!DeleteFileW(SystemPath(JoinedPath(*this, name).c_str()).c_str())) {
    return Refused(ErrnoOf(GetLastError()));
  }
  return {};
}

Outcome Folder::RemoveOwn(const std::string& name) const { return Remove(name); }

Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      volume_(other.volume_),
      status_(std::exchange(other.status_, kNone)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    volume_ = other.volume_;
    status_ = std::exchange(other.status_, kNone);
  }
  return *this;
}

std::string JoinedPath(const Folder& folder, const std::string& name) {
  const std::string& path = folder.path();
  if (path.empty() || path.back() == '/' || path.back() == '\\' ||
      (path.size() == 2 && path[1] == ':')) {
    return path + name;
  }
  return path + "\\" + name;
}

namespace internal {

ReadableFile OpenForReadingAt(const Folder& folder, const std::string& name,
                              DWORD share) {
  Outcome looked;
  const std::string path = JoinedPath(folder, name);
  const DWORD found = folder.ok() ? Attributes(path, looked) : INVALID_FILE_ATTRIBUTES;
  if (!folder.ok() ||
      (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return ReadableFile::Refused(SystemFailure(
        Cause::kSourceCannotOpen, folder.ok() ? ELOOP : folder.status().error));
  }
  return OpenForReadingShared(path.c_str(), share);
}

}  // namespace internal

ReadableFile OpenForReadingAt(const Folder& folder, const std::string& name,
                              bool /*looked*/) {
  return internal::OpenForReadingAt(folder, name, kShareAll);
}

}  // namespace mirdcng::platform
