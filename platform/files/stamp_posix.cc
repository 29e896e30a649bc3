#include <sys/stat.h>

#include <cerrno>

#include "platform/files/stamp.h"
#include "platform/files/stat_posix.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {
namespace {

// TimespecOf is `at` as the system takes it; none leaves the time as it is.
struct timespec TimespecOf(const std::optional<FileTime>& at) {
  struct timespec value {};
  if (!at) {
    value.tv_nsec = UTIME_OMIT;
    return value;
  }
  value.tv_sec = static_cast<time_t>(at->seconds);
  value.tv_nsec = at->nanoseconds;
  return value;
}

}  // namespace

Outcome SetTimes(std::intptr_t handle, const FileStamp& stamp) {
  if (!stamp.accessed && !stamp.modified) {
    return {};
  }
  const struct timespec times[2] = {TimespecOf(stamp.accessed),
                                    TimespecOf(stamp.modified)};
  if (futimens(static_cast<int>(handle), times) != 0) {
    return SystemFailure(Cause::kDestinationUnwritable, errno);
  }
  return {};
}

}  // namespace mirdcng::platform
