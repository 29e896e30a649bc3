#include <sys/stat.h>

#include <cerrno>

#include "platform/files/stamp.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {
namespace {

FileTime TimeOf(const struct timespec& at) {
  return {static_cast<std::int64_t>(at.tv_sec), static_cast<std::int32_t>(at.tv_nsec)};
}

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

std::optional<FileStamp> StampOf(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || fstat(fileno(internal::RealStream(file)), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileStamp{static_cast<unsigned>(info.st_mode & 0777), TimeOf(info.st_atim),
                   TimeOf(info.st_mtim)};
}

int SetTimes(std::intptr_t handle, const FileStamp& stamp) {
  if (!stamp.accessed && !stamp.modified) {
    return 0;
  }
  const struct timespec times[2] = {TimespecOf(stamp.accessed),
                                    TimespecOf(stamp.modified)};
  return futimens(static_cast<int>(handle), times) == 0 ? 0 : errno;
}

}  // namespace mirdcng::platform
