// What the Windows file helpers share: the share mode that denies nothing, and
// the one place where Windows' error codes become errno values, so that every
// failure the platform layer reports reads the same on every system.
#ifndef MIRDCNG_PLATFORM_FILES_WINDOWS_FILES_H_
#define MIRDCNG_PLATFORM_FILES_WINDOWS_FILES_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The C runtime's own headers after windows.h, as its documentation has them.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/files/readable_file.h"
#include "platform/files/stamp.h"

namespace mirdcng::platform {

// The system counts a file's times in 100-nanosecond ticks since 1601.
inline constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
inline constexpr std::int64_t kTicksPerSecond = 10000000;

// FileTimeOf is the moment `ticks` (as the system counts them) as seconds
// and nanoseconds since 1970.
inline FileTime FileTimeOf(std::int64_t ticks) {
  ticks -= kTicksTo1970;
  std::int64_t seconds = ticks / kTicksPerSecond;
  std::int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    --seconds;
    rest += kTicksPerSecond;
  }
  return {seconds, static_cast<std::int32_t>(rest * 100)};
}
inline FileTime FileTimeOf(const FILETIME& at) {
  return FileTimeOf(static_cast<std::int64_t>((std::uint64_t{at.dwHighDateTime} << 32) |
                                              at.dwLowDateTime));
}

// Every file the library opens shares reading, writing and deletion with
// every other opener.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ErrnoOf returns the errno nearest to `error`, a GetLastError() value; EIO
// for those that have none.
inline int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_NAME:
      return EINVAL;
    default:
      return EIO;
  }
}

namespace internal {

// HandleFacts is what one look at an open handle tells of its file; nothing
// for anything but a file on a disk (a pipe, a console, a folder).
struct HandleFacts {
  std::int64_t size = -1;
  std::optional<FileIdentity> identity;
  std::optional<FileState> state;
  std::optional<FileStamp> stamp;
  std::uint64_t links = 1;
};
[[nodiscard]] HandleFacts FactsOf(HANDLE handle);

// OpenForReadingShared is OpenForReading, its handle sharing only `share`
// with other openers. A sharing violation where an open that shares
// everything would be let through means another opener holds the file in a
// way `share` excludes: kSourceHeldForWriting, for a share without writing.
[[nodiscard]] ReadableFile OpenForReadingShared(const char* path, DWORD share);

}  // namespace internal
}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_WINDOWS_FILES_H_
