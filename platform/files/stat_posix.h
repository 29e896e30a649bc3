// What one fstat of a file tells each part of the POSIX platform layer: its
// identity, its state and the stamp a result may take of it, read off the
// same struct so that opening a file asks the system once.
#ifndef MIRDCNG_PLATFORM_FILES_STAT_POSIX_H_
#define MIRDCNG_PLATFORM_FILES_STAT_POSIX_H_

#include <sys/stat.h>

#include <cstdint>

#include "platform/files/readable_file.h"
#include "platform/files/stamp.h"

namespace mirdcng::platform::internal {

inline FileTime TimeOf(const struct timespec& at) {
  return {static_cast<std::int64_t>(at.tv_sec), static_cast<std::int32_t>(at.tv_nsec)};
}

inline FileIdentity IdentityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino)};
}

inline FileState StateFrom(const struct stat& info) {
  return {IdentityFrom(info), static_cast<std::int64_t>(info.st_size),
          TimeOf(info.st_mtim), TimeOf(info.st_ctim)};
}

inline FileStamp StampFrom(const struct stat& info) {
  return {static_cast<unsigned>(info.st_mode & 0777), TimeOf(info.st_atim),
          TimeOf(info.st_mtim)};
}

// StatOpen is fstat of the open `descriptor`, with the id of the mount it
// was reached through in `mount` where the system tells it (0 otherwise);
// false, with errno, when the system refuses.
bool StatOpen(int descriptor, struct stat& info, std::uint64_t& mount);

// OpenReadable opens the regular file `path` at the open folder `folder`
// (AT_FDCWD: the current one) for reading, links followed when `follow`,
// refused (ELOOP) otherwise; anything else is refused before it is opened,
// unless the caller `looked` at the name just before.
ReadableFile OpenReadable(int folder, const char* path, bool follow, bool looked);

}  // namespace mirdcng::platform::internal

#endif  // MIRDCNG_PLATFORM_FILES_STAT_POSIX_H_
