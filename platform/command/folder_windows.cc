// Windows: a folder is its path, and each name below it is looked at for a
// reparse point (a symbolic link, a junction, a mount point) before it is
// used; one is refused as a link is on POSIX. The look and the use are two
// calls: a name swapped between them is followed (docs/windows.md).
#include <utility>

#include "platform/command/folder.h"
#include "platform/command/windows_folders.h"

namespace mirdcng::platform {
namespace {

// Attributes returns what `path` itself is, a reparse point not followed;
// INVALID_FILE_ATTRIBUTES with `error` when it cannot be looked at.
DWORD Attributes(const std::string& path, int& error) {
  const DWORD found = GetFileAttributesA(path.c_str());
  error = found == INVALID_FILE_ATTRIBUTES ? ErrnoOf(GetLastError()) : 0;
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

// NotAFolder says why `path` cannot be taken as a folder: 0 when it can;
// ELOOP for a reparse point when `refuse_links`; ENOTDIR for anything else
// that is no folder; or why it cannot be looked at.
int NotAFolder(const std::string& path, bool refuse_links) {
  int error = 0;
  const DWORD found = Attributes(path, error);
  if (found == INVALID_FILE_ATTRIBUTES) {
    return error;
  }
  if (refuse_links && (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ELOOP;
  }
  return (found & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ENOTDIR : 0;
}

}  // namespace

Folder Folder::Failed(int error) {
  Folder folder;
  folder.error_ = error != 0 ? error : EIO;
  return folder;
}

Folder Folder::Open(const std::string& path) {
  if (const int error = NotAFolder(path, false); error != 0) {
    return Failed(error);
  }
  Folder folder;
  folder.path_ = path;
  folder.error_ = 0;
  return folder;
}

Folder Folder::Below(const std::string& name) const {
  if (!ok()) {
    return Failed(error_);
  }
  const std::string path = JoinedPath(*this, name);
  if (const int error = NotAFolder(path, true); error != 0) {
    return Failed(error);
  }
  Folder folder;
  folder.path_ = path;
  folder.error_ = 0;
  return folder;
}

Folder Folder::MakeBelow(const std::string& name) const {
  if (ok() && !CreateDirectoryA(JoinedPath(*this, name).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return Failed(ErrnoOf(GetLastError()));
  }
  return Below(name);
}

std::optional<std::vector<FolderEntry>> Folder::List(int& error) const {
  error = error_;
  if (!ok()) {
    return std::nullopt;
  }
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(JoinedPath(*this, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(GetLastError());
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") {
      entries.push_back({name, KindOf(found.dwFileAttributes),
                         (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
                         0, 0});
    }
  } while (FindNextFileA(search, &found));
  const DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES) {
    error = ErrnoOf(ended);
    return std::nullopt;
  }
  error = 0;
  return entries;
}

std::optional<FolderEntry> Folder::Look(const std::string& name, int& error) const {
  if (!ok()) {
    error = error_;
    return std::nullopt;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(JoinedPath(*this, name).c_str(), GetFileExInfoStandard,
                            &data)) {
    error = ErrnoOf(GetLastError());
    return std::nullopt;
  }
  error = 0;
  return FolderEntry{name, KindOf(data.dwFileAttributes),
                     (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, 0, 0};
}

int Folder::Remove(const std::string& name) const {
  if (!ok()) {
    return error_;
  }
  return DeleteFileA(JoinedPath(*this, name).c_str()) ? 0 : ErrnoOf(GetLastError());
}

int Folder::RemoveOwn(const std::string& name) const { return Remove(name); }

Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      volume_(other.volume_),
      error_(std::exchange(other.error_, EBADF)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    volume_ = other.volume_;
    error_ = std::exchange(other.error_, EBADF);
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
  int error = 0;
  const std::string path = JoinedPath(folder, name);
  const DWORD found = folder.ok() ? Attributes(path, error) : INVALID_FILE_ATTRIBUTES;
  if (!folder.ok() ||
      (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return ReadableFile::Refused(ReadableFile::Refusal::kFailed,
                                 folder.ok() ? ELOOP : folder.error());
  }
  return OpenForReadingShared(path.c_str(), share);
}

}  // namespace internal

ReadableFile OpenForReadingAt(const Folder& folder, const std::string& name) {
  return internal::OpenForReadingAt(folder, name, kShareAll);
}

}  // namespace mirdcng::platform
