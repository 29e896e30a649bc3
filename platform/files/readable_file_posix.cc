// POSIX has no mandatory share modes: every open already shares everything.
// A file is read through its descriptor alone, with pread at the place its
// reading stands, so that no stream's position or buffer is ever involved.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// read fails; a read interrupted by a signal is made again.
template <typename ReadOnce>
IoResult ReadFully(std::span<std::uint8_t> into, ReadOnce read) {
  IoResult result;
  while (result.count < into.size()) {
    const long got = read(into.data() + result.count, into.size() - result.count);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      result.error = got < 0 ? (errno != 0 ? errno : EIO) : 0;
      break;
    }
    result.count += static_cast<std::size_t>(got);
  }
  return result;
}

}  // namespace

namespace internal {

ReadableFile OpenReadable(int folder, const char* path, bool follow) {
  // Looked at first so that a FIFO or a device is not even opened: opening
  // one can have effects of its own (a FIFO's writer is let through).
  struct stat info {};
  if (fstatat(folder, path, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    return S_ISLNK(info.st_mode)
               ? ReadableFile::Refused(ReadableFile::Refusal::kFailed, ELOOP)
               : ReadableFile::Refused(ReadableFile::Refusal::kNotRegular);
  }
  // O_NONBLOCK: should the name have changed since, the open still returns.
  // It stays on: reads of a regular file do not heed it.
  const int descriptor =
      OpenAt(folder, path,
             O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW), 0);
  if (descriptor < 0) {
    return ReadableFile::Refused(ReadableFile::Refusal::kFailed, errno);
  }
  // Adopting asks the file's state once; a state it could not take means
  // the name now leads to something else, or the system failed.
  ReadableFile file = ReadableFile::Adopt(descriptor, false);
  if (file.state()) {
    return file;
  }
  const bool failed = fstat(descriptor, &info) != 0;
  const int error = errno;
  return failed ? ReadableFile::Refused(ReadableFile::Refusal::kFailed, error)
                : ReadableFile::Refused(ReadableFile::Refusal::kNotRegular);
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
  file.refusal_ = Refusal::kNone;
  file.place_ = place;
  struct stat info {};
  if (!sequential && fstat(static_cast<int>(handle), &info) == 0 &&
      S_ISREG(info.st_mode)) {
    file.size_ = static_cast<std::int64_t>(info.st_size);
    file.identity_ = IdentityFrom(info);
    file.stamp_ = StampFrom(info);
    file.state_ = StateFrom(info);
  }
  return file;
}

IoResult ReadableFile::Read(std::span<std::uint8_t> into) {
  const int descriptor = static_cast<int>(handle_);
  if (put_back_ && !into.empty()) {
    into[0] = *std::exchange(put_back_, std::nullopt);
    IoResult rest = Read(into.subspan(1));
    ++rest.count;
    return rest;
  }
  IoResult result;
  if (AtPlaces()) {
    result = ReadAt(place_, into);
  } else {
    result = ReadFully(into, [descriptor](std::uint8_t* at, std::size_t size) {
      return internal::Read(descriptor, at, size);
    });
  }
  place_ += result.count;
  return result;
}

IoResult ReadableFile::ReadTwo(std::span<std::uint8_t> first,
                               std::span<std::uint8_t> second) {
  if (!AtPlaces() || put_back_ || first.empty() || second.empty()) {
    return ReadInTurn(first, second);
  }
  long got = 0;
  do {
    got = internal::ReadAtTwo(static_cast<int>(handle_), first.data(), first.size(),
                              second.data(), second.size(),
                              static_cast<std::int64_t>(place_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return {0, errno != 0 ? errno : EIO};
  }
  const auto count = static_cast<std::size_t>(got);
  place_ += count;
  if (count == 0 || count == first.size() + second.size()) {
    return {count, 0};
  }
  // Stopped short: on from there, as Read would, until the end or a failure.
  IoResult rest = count < first.size() ? ReadInTurn(first.subspan(count), second)
                                       : Read(second.subspan(count - first.size()));
  rest.count += count;
  return rest;
}

IoResult ReadableFile::ReadAt(std::uint64_t at, std::span<std::uint8_t> into) const {
  const int descriptor = static_cast<int>(handle_);
  std::uint64_t offset = at;
  return ReadFully(into, [descriptor, &offset](std::uint8_t* to, std::size_t size) {
    const long got =
        internal::ReadAt(descriptor, to, size, static_cast<std::int64_t>(offset));
    offset += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    return got;
  });
}

bool ReadableFile::StillAsOpened() const {
  if (!state_) {
    return true;
  }
  struct stat info {};
  return fstat(static_cast<int>(handle_), &info) == 0 && StateFrom(info) == *state_;
}

Access ReadableFile::AccessOf() const { return platform::AccessOf(handle_); }

ReadableFile OpenForReading(const char* path) {
  return internal::OpenReadable(AT_FDCWD, path, true);
}

ReadableFile CheckOpensForReading(const char* path) {
  ReadableFile opened = OpenForReading(path);
  if (!opened) {
    return ReadableFile::Refused(opened.refusal(), opened.error());
  }
  close(static_cast<int>(opened.Release()));  // nothing was read: a plain close
  return ReadableFile::Refused(ReadableFile::Refusal::kNone);
}

std::optional<FileIdentity> IdentityOf(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) {
    return std::nullopt;
  }
  return IdentityFrom(info);
}

std::optional<FileState> StateOf(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return StateFrom(info);
}

bool CanRewind(std::FILE* file) { return ftello(file) >= 0; }

}  // namespace mirdcng::platform
