// Windows: the times go through the handle (GetFileInformationByHandle,
// SetFileTime); of the mode, only what the read-only attribute says maps.
#include <cerrno>

#include "platform/files/stamp.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {
namespace {

FileTime TimeOf(const FILETIME& at) {
  return FileTimeOf(static_cast<std::int64_t>((std::uint64_t{at.dwHighDateTime} << 32) |
                                              at.dwLowDateTime));
}

FILETIME FiletimeOf(const FileTime& at) {
  const auto ticks = static_cast<std::uint64_t>(at.seconds * kTicksPerSecond +
                                                at.nanoseconds / 100 + kTicksTo1970);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

std::optional<FileStamp> StampOf(std::FILE* file) {
  if (file == nullptr) {
    return std::nullopt;
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return FileStamp{read_only ? 0444U : 0666U, TimeOf(info.ftLastAccessTime),
                   TimeOf(info.ftLastWriteTime)};
}

int SetTimes(std::intptr_t handle, const FileStamp& stamp) {
  if (!stamp.accessed && !stamp.modified) {
    return 0;
  }
  const FILETIME accessed = stamp.accessed ? FiletimeOf(*stamp.accessed) : FILETIME{};
  const FILETIME modified = stamp.modified ? FiletimeOf(*stamp.modified) : FILETIME{};
  return SetFileTime(reinterpret_cast<HANDLE>(handle), nullptr,
                     stamp.accessed ? &accessed : nullptr,
                     stamp.modified ? &modified : nullptr)
             ? 0
             : ErrnoOf(GetLastError());
}

}  // namespace mirdcng::platform
