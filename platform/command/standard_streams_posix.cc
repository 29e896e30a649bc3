#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/command/standard_streams.h"

namespace mirdcng::platform {
namespace {

bool IsPipe(int descriptor) {
  struct stat info {};
  return fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode);
}

// IsNamedFifo tells a FIFO made in a folder from a pipe between processes
// (standard input, a shell's <(...)), whose writer is there from the start.
bool IsNamedFifo(int descriptor) {
#if defined(__linux__)
  struct statfs where {};
  return fstatfs(descriptor, &where) != 0 || where.f_type != PIPEFS_MAGIC;
#else
  static_cast<void>(descriptor);
  return true;
#endif
}

// Peek reads the first byte of the FIFO `descriptor`, opened without
// blocking, into `first`: none when a writer has it open but has written
// nothing yet; kSourceNoWriter when no writer has it open.
Outcome Peek(int descriptor, std::optional<std::uint8_t>& first) {
  unsigned char byte = 0;
  const ssize_t got = read(descriptor, &byte, 1);
  if (got == 1) {
    first = byte;
    return {};
  }
  if (got == 0) {
    return {Cause::kSourceNoWriter, 0};
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    return {};
  }
  return SystemFailure(Cause::kSourceCannotOpen, errno);
}

ReadableFile Failed(int error) {
  return ReadableFile::Refused(SystemFailure(Cause::kSourceCannotOpen, error));
}

constexpr Outcome kNotRegular = {Cause::kSourceNotRegular, 0};

}  // namespace

ReadableFile OpenFifo(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) {
    return Failed(errno);
  }
  if (!S_ISFIFO(info.st_mode)) {
    return ReadableFile::Refused(kNotRegular);
  }
  // O_NONBLOCK lets the open return at once, with or without a writer, and
  // goes before the reads, so that they wait for the writer's bytes.
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    return Failed(errno);
  }
  std::optional<std::uint8_t> first;
  Outcome peeked = !IsPipe(descriptor)       ? kNotRegular  // changed since looked at
                   : IsNamedFifo(descriptor) ? Peek(descriptor, first)
                                             : Outcome{};
  if (peeked.done() && fcntl(descriptor, F_SETFL, 0) != 0) {
    peeked = SystemFailure(Cause::kSourceCannotOpen, errno);
  }
  if (!peeked.done()) {
    close(descriptor);
    return ReadableFile::Refused(peeked);
  }
  ReadableFile file = ReadableFile::Adopt(descriptor, true);
  if (first) {
    file.PutBack(*first);
  }
  return file;
}

ReadableFile StandardInput() {
  const int descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    return Failed(errno);
  }
  struct stat info {};
  const bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  const off_t place = regular ? lseek(descriptor, 0, SEEK_CUR) : -1;
  return ReadableFile::Adopt(descriptor, place < 0,
                             place < 0 ? 0 : static_cast<std::uint64_t>(place));
}

File StreamOf(ReadableFile file) {
  const off_t place = static_cast<off_t>(file.place());
  const auto descriptor = static_cast<int>(file.handle());
  if (!file || (file.AtPlaces() && lseek(descriptor, place, SEEK_SET) != place)) {
    return nullptr;
  }
  std::FILE* stream = fdopen(descriptor, "rb");
  if (stream == nullptr) {
    return nullptr;
  }
  static_cast<void>(file.Release());
  if (const std::optional<std::uint8_t> first = file.TakePutBack()) {
    std::ungetc(*first, stream);
  }
  return File(stream);
}

Outcome OpenSpool(WritableFile& spool) {
  const char* folder = std::getenv("TMPDIR");
  const std::string in = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  int descriptor = open(in.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = in + "/.mirdcng-spool-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (descriptor >= 0) {
      unlink(name.c_str());
    }
  }
  const Outcome made =
      descriptor < 0 ? SystemFailure(Cause::kSpoolUnwritable, errno) : Outcome{};
  spool = WritableFile(descriptor);
  return made;
}

ReadableFile ReadSpool(WritableFile written) {
  return ReadableFile::Adopt(written.Release(), false);
}

ReadableFile ReopenSpool(const ReadableFile& spool) {
  const int copy = fcntl(static_cast<int>(spool.handle()), F_DUPFD_CLOEXEC, 0);
  return copy < 0 ? Failed(errno) : ReadableFile::Adopt(copy, false);
}

void SetStandardOutputBinary() {}  // POSIX streams have no text mode

void WriteStandardErrorNow(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t wrote = write(STDERR_FILENO, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return;  // nowhere else to say it
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

}  // namespace mirdcng::platform
