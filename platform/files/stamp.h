// What a file's result may take over from its source besides its bytes: the
// permission bits and the access and modification times, as compressors keep
// them. The exports take none of it (a destination keeps its own permissions
// and gets a fresh time); the command asks for it (tools/library_calls/library.h).
#ifndef MIRDCNG_PLATFORM_FILES_STAMP_H_
#define MIRDCNG_PLATFORM_FILES_STAMP_H_

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/outcome.h"

namespace mirdcng::platform {

// A moment, as seconds and nanoseconds since 1970 (UTC).
struct FileTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// FileStamp is what a result takes over from its source.
struct FileStamp {
  // The source's permission bits (07777 masks them; setid and sticky bits are
  // never taken over). Windows: 0444 for a read-only file, 0666 otherwise.
  unsigned mode = 0;
  // The source's access and modification times; none: the result keeps the
  // time it was written at.
  std::optional<FileTime> accessed;
  std::optional<FileTime> modified;
};

// SetTimes gives the file open as `handle` (a descriptor; on Windows, a
// HANDLE open with write access) the times of `stamp`, those it holds, or
// fails as kDestinationUnwritable where the system refuses them. Called once
// the last byte is written: a later write sets the modification time again.
[[nodiscard]] Outcome SetTimes(std::intptr_t handle, const FileStamp& stamp);

// NarrowedMode returns the mode a result takes: the source's permission bits
// and, over an existing destination other than the source, only those that
// the destination had too (`destination`, its mode; nothing for a new file).
[[nodiscard]] constexpr unsigned NarrowedMode(unsigned source,
                                              std::optional<unsigned> destination) {
  return source & 0777U & (destination ? *destination : 0777U);
}

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_STAMP_H_
