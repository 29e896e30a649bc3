#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/command/descriptors.h"
#include "platform/files/readable_file.h"

namespace mirdcng::platform {
namespace {

// OpenNull opens the null device with `flags`; a descriptor, or -1 with errno.
int OpenNull(int flags) { return open("/dev/null", flags | O_NOCTTY); }

}  // namespace

bool TakeStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lower ones are open: this takes the number that is free, and is
    // then a standard descriptor itself (so it is not closed on exec).
    const int null = OpenNull(descriptor == 0 ? O_WRONLY : O_RDONLY);
    if (null < 0) {
      return false;
    }
    if (null != descriptor) {
      dup2(null, descriptor);
      close(null);
    }
  }
  return true;
}

Outcome DuplicateStandardOutput(WritableFile& copy) {
  const int descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  const Outcome made =
      descriptor < 0 ? SystemFailure(Cause::kDestinationUnwritable, errno) : Outcome{};
  copy = WritableFile(descriptor);
  return made;
}

Outcome InputFromNullDevice() {
  const int null = OpenNull(O_RDONLY | O_CLOEXEC);
  const Outcome pointed = null < 0 || dup2(null, STDIN_FILENO) < 0
                              ? SystemFailure(Cause::kSourceCannotOpen, errno)
                              : Outcome{};
  if (null >= 0) {
    close(null);
  }
  return pointed;
}

Redirection::Redirection(StandardStream stream, const WritableFile& to)
    : stream_(stream) {
  const int target = static_cast<int>(stream);
  std::fflush(internal::CStreamOf(stream));
  saved_ = fcntl(target, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || dup2(static_cast<int>(to.handle()), target) < 0) {
    status_ = SystemFailure(Cause::kDestinationUnwritable, errno);
    if (saved_ >= 0) {
      close(saved_);
      saved_ = -1;
    }
  }
}

Redirection::~Redirection() {
  if (saved_ < 0) {
    return;
  }
  std::FILE* const stream = internal::CStreamOf(stream_);
  std::fflush(stream);
  dup2(saved_, static_cast<int>(stream_));
  close(saved_);
  std::clearerr(stream);
}

void ReserveDescriptors(std::size_t count) {
  struct rlimit limit {};
  if (count < 2 || getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return;
  }
  const auto most = std::min<rlim_t>(count, limit.rlim_cur);
  // A descriptor at the top makes the table that large; the table stays so.
  const int top = fcntl(2, F_DUPFD_CLOEXEC, static_cast<int>(most - 1));
  if (top >= 0) {
    close(top);
  }
}

ReadableFile ReadableFile::Duplicate() const {
  const int copy = handle_ != kNoHandle
                       ? fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0)
                       : (errno = EBADF, -1);
  return copy >= 0 ? Copied(copy)
                   : Refused(SystemFailure(Cause::kSourceCannotOpen, errno));
}

}  // namespace mirdcng::platform
