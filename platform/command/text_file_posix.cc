/*
 * Reads a named file to its end in 16 KiB reads, keeping every byte as it is, and empties the text
 * on any failure.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command/text_file.h"

namespace mirdcng::platform {

Outcome ReadTextFile(const char* path, std::string& text) {
  text.clear();
  // O_NOCTTY keeps a terminal device named here from becoming the process's controlling terminal.
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    return SystemFailure(Cause::kSourceCannotOpen, errno);
  }
  char chunk[1 << 14];
  ssize_t got = 0;
  while ((got = read(descriptor, chunk, sizeof chunk)) != 0) {
    // An interrupted read is retried.
    if (got < 0 && errno != EINTR) {
      break;
    }
    text.append(chunk, got < 0 ? 0 : static_cast<std::size_t>(got));
  }
  const Outcome read =
      got < 0 ? SystemFailure(Cause::kSourceReadFailed, errno) : Outcome{};
  close(descriptor);
  if (!read.done()) {
    text.clear();
  }
  return read;
}

}  // namespace mirdcng::platform
