// Windows: the times go through the handle (GetFileInformationByHandle,
// SetFileTime); of the mode, only what the read-only attribute says maps.
#include <cerrno>

#include "platform/files/stamp.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {
namespace {

FILETIME FiletimeOf(const FileTime& at) {
  const auto ticks = static_cast<std::uint64_t>(at.seconds * kTicksPerSecond +
                                                at.nanoseconds / 100 + kTicksTo1970);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

Outcome SetTimes(std::intptr_t handle, const FileStamp& stamp) {
  if (!stamp.accessed && !stamp.modified) {
    return {};
  }
  const FILETIME accessed = stamp.accessed ? FiletimeOf(*stamp.accessed) : FILETIME{};
  const FILETIME modified = stamp.modified ? FiletimeOf(*stamp.modified) : FILETIME{};
  if (!SetFileTime(reinterpret_cast<HANDLE>(handle), nullptr,
                   stamp.accessed ? &accessed : nullptr,
                   stamp.modified ? &modified : nullptr)) {
    return SystemFailure(Cause::kDestinationUnwritable, ErrnoOf(GetLastError()));
  }
  return {};
}

}  // namespace mirdcng::platform
