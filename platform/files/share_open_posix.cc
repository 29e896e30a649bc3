// POSIX has no mandatory share modes: every open already shares everything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/files/folder.h"
#include "platform/files/share_open.h"
#include "platform/files/stat_posix.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {
namespace {

Opened Failed(int error) {
  Opened failed;
  failed.error = error;
  return failed;
}

Opened NotRegular() {
  Opened refused;
  refused.not_regular = true;
  return refused;
}

using internal::IdentityFrom;
using internal::StampFrom;
using internal::StateFrom;

// Where OpenRegular looks for its name: relative to the current folder,
// links followed; or relative to an open folder, a link refused.
struct Place {
  int folder = AT_FDCWD;
  bool follow = true;
};

// OpenRegular opens `path` at `place` with `flags` without blocking, and
// returns the descriptor once it is known to be a regular file, with what
// fstat said of it in `info`; or -1, with `refused` saying why.
int OpenRegular(Place place, const char* path, int flags, struct stat& info,
                Opened& refused) {
  // Looked at first so that a FIFO or a device is not even opened: opening
  // one can have effects of its own (a FIFO's writer is let through).
  if (fstatat(place.folder, path, &info, place.follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    refused = S_ISLNK(info.st_mode) ? Failed(ELOOP) : NotRegular();
    return -1;
  }
  // O_NONBLOCK: should the name have changed since, the open still returns.
  const int descriptor = internal::OpenAt(
      place.folder, path,
      flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (place.follow ? 0 : O_NOFOLLOW), 0666);
  if (descriptor < 0) {
    refused = Failed(errno);
    return -1;
  }
  if (fstat(descriptor, &info) != 0) {
    refused = Failed(errno);
  } else if (!S_ISREG(info.st_mode)) {
    refused = NotRegular();
  } else {
    return descriptor;
  }
  close(descriptor);
  return -1;
}

// Open hands out an unbuffered stream for reading on what OpenRegular opens.
// O_NONBLOCK stays on its descriptor: reads of a regular file do not heed it
// (it only kept the open from waiting, should the name have turned into a
// FIFO since it was looked at), and taking it off would cost a call.
Opened Open(Place place, const char* path) {
  struct stat info {};
  Opened refused;
  const int descriptor = OpenRegular(place, path, O_RDONLY, info, refused);
  if (descriptor < 0) {
    return refused;
  }
  File file(fdopen(descriptor, "rb"));
  if (!file) {
    const int error = errno;
    close(descriptor);
    return Failed(error);
  }
  return Opened{internal::UnbufferedStream(std::move(file), "rb"),
                false,
                0,
                static_cast<std::int64_t>(info.st_size),
                IdentityFrom(info),
                StampFrom(info),
                StateFrom(info)};
}

}  // namespace

Opened OpenForReading(const char* path) { return Open({}, path); }

Opened OpenForReadingAt(const Folder& folder, const std::string& name) {
  if (!folder.ok()) {
    return Failed(folder.error());
  }
  return Open({static_cast<int>(folder.handle()), false}, name.c_str());
}

Opened CheckOpensForReading(const char* path) {
  struct stat info {};
  Opened result;
  const int descriptor = OpenRegular({}, path, O_RDONLY, info, result);
  if (descriptor >= 0) {
    close(descriptor);
  }
  return result;
}

File UnbufferedOver(int descriptor, const char* mode) {
  File file(fdopen(descriptor, mode));
  if (!file) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return nullptr;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

File OpenStandardInput() {
  const int descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    return nullptr;
  }
  return UnbufferedOver(descriptor, "rb");
}

std::int64_t FileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(internal::RealStream(file)), &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

int CloseFile(File file) { return std::fclose(file.release()) == 0 ? 0 : errno; }

bool CanRewind(std::FILE* file) { return ftello(file) >= 0; }

std::size_t ReadAt(std::FILE* file, std::uint64_t at, std::span<std::uint8_t> into,
                   int& error) {
  error = 0;
  std::size_t got = 0;
  while (got < into.size()) {
    const long read = internal::ReadAt(file, into.data() + got, into.size() - got,
                                       static_cast<std::int64_t>(at + got));
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read <= 0) {
      error = read < 0 ? errno : 0;
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  return got;
}

std::optional<FileState> StateOf(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || fstat(fileno(internal::RealStream(file)), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return StateFrom(info);
}

std::optional<FileIdentity> IdentityOf(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) {
    return std::nullopt;
  }
  return IdentityFrom(info);
}

}  // namespace mirdcng::platform
