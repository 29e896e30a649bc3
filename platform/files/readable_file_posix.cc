// POSIX has no mandatory share modes: every open already shares everything.
// A file is read through its descriptor alone, with pread at the place its
// reading stands, so that no stream's position or buffer is ever involved.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files/readable_file.h"
#include "platform/files/stat_posix.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {
namespace {

using internal::IdentityFrom;
using internal::StampFrom;
using internal::StateFrom;

// Reads what `read` gives into `into` until it is full, the end comes or a
// read fails, counting in `got`; a read interrupted by a signal is made again.
template <typename ReadOnce>
Outcome ReadFully(std::span<std::uint8_t> into, std::size_t& got, ReadOnce read) {
  got = 0;
  while (got < into.size()) {
    const long once = read(into.data() + got, into.size() - got);
    if (once < 0 && errno == EINTR) {
      continue;
    }
    if (once < 0) {
      return SystemFailure(Cause::kSourceReadFailed, errno);
    }
    if (once == 0) {
      break;
    }
    got += static_cast<std::size_t>(once);
  }
  return {};
}

ReadableFile CannotOpen(int error) {
  return ReadableFile::Refused(SystemFailure(Cause::kSourceCannotOpen, error));
}

constexpr Outcome kNotRegular = {Cause::kSourceNotRegular, 0};

}  // namespace

namespace internal {

bool StatOpen(int descriptor, struct stat& info, std::uint64_t& mount) {
  mount = 0;
#if defined(STATX_MNT_ID)
  struct statx found {};
  if (statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &found) ==
      0) {
    info = {};
    info.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
    info.st_ino = found.stx_ino;
    info.st_mode = found.stx_mode;
    info.st_nlink = found.stx_nlink;
    info.st_uid = found.stx_uid;
    info.st_gid = found.stx_gid;
    info.st_size = static_cast<off_t>(found.stx_size);
    const auto time = [](const struct statx_timestamp& at) {
      return timespec{at.tv_sec, at.tv_nsec};
    };
    info.st_atim = time(found.stx_atime);
    info.st_mtim = time(found.stx_mtime);
    info.st_ctim = time(found.stx_ctime);
    mount = (found.stx_mask & STATX_MNT_ID) != 0 ? found.stx_mnt_id : 0;
    return true;
  }
  if (errno != ENOSYS) {
    return false;
  }
#endif
  return fstat(descriptor, &info) == 0;
}

ReadableFile OpenReadable(int folder, const char* path, bool follow, bool looked) {
  // Looked at first so that a FIFO or a device is not even opened: opening
  // one can have effects of its own (a FIFO's writer is let through).
  struct stat info {};
  if (!looked && fstatat(folder, path, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    return S_ISLNK(info.st_mode) ? CannotOpen(ELOOP) : ReadableFile::Refused(kNotRegular);
  }
  // O_NONBLOCK: should the name have changed since, the open still returns.
  // It stays on: reads of a regular file do not heed it.
  const int descriptor =
      OpenAt(folder, path,
             O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW), 0);
  if (descriptor < 0) {
    return CannotOpen(errno);
  }
  // Adopting asks the file's state once; a state it could not take means
  // the name now leads to something else, or the system failed.
  ReadableFile file = ReadableFile::Adopt(descriptor, false);
  if (file.state()) {
    return file;
  }
  const bool failed = fstat(descriptor, &info) != 0;
  const int error = errno;
  return failed ? CannotOpen(error) : ReadableFile::Refused(kNotRegular);
}

}  // namespace internal

void ReadableFile::Close() {
  if (handle_ != kNoHandle) {
    static_cast<void>(
        internal::Close(static_cast<int>(std::exchange(handle_, kNoHandle))));
  }
}

ReadableFile ReadableFile::Adopt(std::intptr_t handle, bool sequential,
                                 std::uint64_t place) {
  ReadableFile file;
  file.handle_ = handle;
  file.status_ = {};
  file.place_ = place;
  struct stat info {};
  std::uint64_t mount = 0;
  if (!sequential && internal::StatOpen(static_cast<int>(handle), info, mount) &&
      S_ISREG(info.st_mode)) {
    file.size_ = static_cast<std::int64_t>(info.st_size);
    file.identity_ = IdentityFrom(info);
    file.stamp_ = StampFrom(info);
    file.state_ = StateFrom(info);
    file.facts_ =
        FileFacts{static_cast<unsigned>(info.st_mode & 07777), info.st_uid, info.st_gid,
                  static_cast<std::uint64_t>(info.st_nlink), mount};
  }
  return file;
}

Outcome ReadableFile::Read(std::span<std::uint8_t> into, std::size_t& got) {
  const int descriptor = static_cast<int>(handle_);
  if (put_back_ && !into.empty()) {
    into[0] = *std::exchange(put_back_, std::nullopt);
    const Outcome rest = Read(into.subspan(1), got);
    ++got;
    return rest;
  }
  Outcome read;
  if (AtPlaces()) {
    read = ReadAt(place_, into, got);
    if (place_ == 0) {
      KeepHead(into.first(got));
    }
  } else {
    read = ReadFully(into, got, [descriptor](std::uint8_t* at, std::size_t size) {
      return internal::Read(descriptor, at, size);
    });
  }
  place_ += got;
  return read;
}

Outcome ReadableFile::ReadTwo(std::span<std::uint8_t> first,
                              std::span<std::uint8_t> second, std::size_t& got) {
  if (!AtPlaces() || put_back_ || first.empty() || second.empty()) {
    return ReadInTurn(first, second, got);
  }
  long once = 0;
  do {
    once = internal::ReadAtTwo(static_cast<int>(handle_), first.data(), first.size(),
                               second.data(), second.size(),
                               static_cast<std::int64_t>(place_));
  } while (once < 0 && errno == EINTR);
  got = 0;
  if (once < 0) {
    return SystemFailure(Cause::kSourceReadFailed, errno);
  }
  const auto count = static_cast<std::size_t>(once);
  if (place_ == 0) {
    KeepHead(first.first(std::min(count, first.size())));
  }
  place_ += count;
  if (count == 0 || count == first.size() + second.size()) {
    got = count;
    return {};
  }
  // Stopped short: on from there, as Read would, until the end or a failure.
  const Outcome rest = count < first.size()
                           ? ReadInTurn(first.subspan(count), second, got)
                           : Read(second.subspan(count - first.size()), got);
  got += count;
  return rest;
}

Outcome ReadableFile::ReadAt(std::uint64_t at, std::span<std::uint8_t> into,
                             std::size_t& got) const {
  if (FromHead(at, into, got)) {
    return {};
  }
  const int descriptor = static_cast<int>(handle_);
  // A read cut short at or past the size measured at the open is the end,
  // not asked again: a file that grew since fails its state check.
  const std::uint64_t end =
      size_ >= 0 ? static_cast<std::uint64_t>(size_) : ~std::uint64_t{0};
  std::uint64_t offset = at;
  return ReadFully(
      into, got, [descriptor, at, end, &offset](std::uint8_t* to, std::size_t size) {
        if (offset > at && offset >= end) {
          return 0L;
        }
        const long once =
            internal::ReadAt(descriptor, to, size, static_cast<std::int64_t>(offset));
        offset += once > 0 ? static_cast<std::uint64_t>(once) : 0;
        return once;
      });
}

bool ReadableFile::StillAsOpened() const {
  if (!state_) {
    return true;
  }
  struct stat info {};
  return fstat(static_cast<int>(handle_), &info) == 0 && StateFrom(info) == *state_;
}

Access ReadableFile::AccessOf() const {
  if (!facts_) {
    return platform::AccessOf(handle_);
  }
  // The open found the bits and the group: only the ACL is asked.
  return internal::AccessFrom(static_cast<int>(handle_), facts_->mode & 0777,
                              facts_->group);
}

ReadableFile OpenForReading(const char* path) {
  return internal::OpenReadable(AT_FDCWD, path, true, false);
}

Outcome CheckOpensForReading(const char* path) {
  ReadableFile opened = OpenForReading(path);
  if (!opened) {
    return opened.status();
  }
  close(static_cast<int>(opened.Release()));  // nothing was read: a plain close
  return {};
}

bool CanRewind(std::FILE* file) { return ftello(file) >= 0; }

}  // namespace mirdcng::platform
